// Sends the outbox over SMTP (libcurl) to the configured relay: every pending mail, oldest
// first, a failed one retried later (up to ten attempts).
#pragma once

#include <string>

#include "servers/backend/Backend.h"

namespace truco::backend {

struct SmtpOptions {
  std::string url;  // "smtp://relay:25" or "smtps://relay:465"; empty: mails stay in the outbox
  std::string from;
  std::string user;
  std::string password;  // read from a file or the environment, never from the command line
};

// Sends what is pending now; returns how many mails went out.
int SendPendingMail(Backend& backend, const SmtpOptions& options);

}  // namespace truco::backend
