// The record JSON codec, compiled once for every record, command and result of the backend
// client (everything else includes only tools/rest/JsonCodec.h, or ServicesJson.h).
#define TRUCO_SERVICES_JSON_DEFINITIONS
#include "services/ServicesJson.h"

#define TRUCO_SERVICES_JSON_DEFINE(...)                                                      \
  template std::string Tools::REST::Commands::WriteJson<__VA_ARGS__>(const __VA_ARGS__&);    \
  template bool Tools::REST::Commands::ReadJson<__VA_ARGS__>(std::string_view, __VA_ARGS__&, \
                                                             std::string&);                  \
  template Tools::REST::Commands::json::OrderedJson                                          \
  Tools::REST::Commands::json::ToJsonValue<__VA_ARGS__>(const __VA_ARGS__&);                 \
  template bool Tools::REST::Commands::json::FromJsonValue<__VA_ARGS__>(                     \
      const Tools::REST::Commands::json::OrderedJson&, __VA_ARGS__&, std::string&);

TRUCO_SERVICES_JSON_TYPES(TRUCO_SERVICES_JSON_DEFINE)
