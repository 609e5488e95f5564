/*
 * Takes a batch of pending mails from the backend and delivers them one by one through libcurl,
 * blocking until the batch is done. Each mail is turned into a complete message text, which curl
 * then pulls piece by piece through a read callback. The result is reported back to the backend
 * mail by mail, so one failure does not stop those after it. With no relay URL nothing is fetched
 * or marked.
 */
#include "servers/backend/Mailer.h"

#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <string>

namespace truco::backend {

namespace {

// The message being sent and how much of it curl has already taken. It must outlive
// curl_easy_perform, which reaches it through a raw pointer.
struct Upload {
  std::string data;
  size_t offset = 0;
};

// Curl's read callback: copies as much as fits and returns the length, where 0 means the end of
// the message. With 10 bytes of data and room for 4, successive calls return 4, 4, 2 and 0.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t room = size * count;
  const size_t left = upload->data.size() - upload->offset;
  const size_t length = left < room ? left : room;
  upload->data.copy(buffer, length, upload->offset);
  upload->offset += length;
  return length;
}

// A header value with no line breaks, so a recipient or subject cannot add headers.
std::string HeaderValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string Message(const SmtpOptions& options, const Backend::Mail& mail) {
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  std::string body;
  for (char c : mail.body) {
    // SMTP lines end in CRLF. Carriage returns are dropped and each line feed becomes the pair, so
    // "a\nb" and "a\r\nb" both give the same text.
    if (c == '\n') {
      body += "\r\n";
    } else if (c != '\r') {
      body += c;
    }
  }
  return "Date: " + std::string(date) + "\r\nTo: <" + HeaderValue(mail.recipient) + ">\r\nFrom: <" +
         HeaderValue(options.from) + ">\r\nSubject: =?UTF-8?B?" +
         [&] {
           static const char* kAlphabet =
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
           const std::string subject = HeaderValue(mail.subject);
           std::string out;
           for (size_t i = 0; i < subject.size(); i += 3) {
             // Base64 of the subject, three bytes to four characters, so UTF-8 text can travel in
             // an ASCII header. The unsigned cast keeps bytes from 0x80 up from being
             // sign-extended over the other bits. "Hi" gives the chunk 0x486900, the indices 18, 6
             // and 36, and so "SGk=", with padding for the missing third byte.
             uint32_t chunk = static_cast<unsigned char>(subject[i]) << 16;
             if (i + 1 < subject.size()) chunk |= static_cast<unsigned char>(subject[i + 1]) << 8;
             if (i + 2 < subject.size()) chunk |= static_cast<unsigned char>(subject[i + 2]);
             out += kAlphabet[(chunk >> 18) & 63];
             out += kAlphabet[(chunk >> 12) & 63];
             out += i + 1 < subject.size() ? kAlphabet[(chunk >> 6) & 63] : '=';
             out += i + 2 < subject.size() ? kAlphabet[chunk & 63] : '=';
           }
           return out;
         }() +
         "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n"
         "Content-Transfer-Encoding: 8bit\r\n\r\n" +
         body + "\r\n";
}

}  // namespace

int SendPendingMail(Backend& backend, const SmtpOptions& options) {
  if (options.url.empty()) return 0;
  int sent = 0;
  for (const Backend::Mail& mail : backend.PendingMail(20)) {
    CURL* curl = curl_easy_init();
    // The mails not yet reached are left unmarked.
    if (!curl) break;
    Upload upload{Message(options, mail)};
    curl_slist* recipients =
        curl_slist_append(nullptr, ("<" + HeaderValue(mail.recipient) + ">").c_str());
    curl_easy_setopt(curl, CURLOPT_URL, options.url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + HeaderValue(options.from) + ">").c_str());
    // Curl copies string options but not this list, so it can be freed only after the transfer.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    // Keeps curl from using signals for its timeouts, which would not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (!options.user.empty()) {
      curl_easy_setopt(curl, CURLOPT_USERNAME, options.user.c_str());
      curl_easy_setopt(curl, CURLOPT_PASSWORD, options.password.c_str());
    }
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (code == CURLE_OK) {
      backend.MarkMailSent(mail.id);
      ++sent;
    } else {
      backend.MarkMailFailed(mail.id, curl_easy_strerror(code));
    }
  }
  return sent;
}

}  // namespace truco::backend
