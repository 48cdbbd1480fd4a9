#pragma once
// One HTTP request and its response as the route handlers see them, and the
// parsers and encoders the handlers share (forms, multipart, cookies, escaping).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cs::web {

struct HttpRequest {
  std::string method;
  std::string path;                            // percent-decoded, without the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string client_ip;
  std::string route_param;                     // the <name> part of the matched route

  // Header value, or "" when absent.
  std::string header(const std::string& lower_name) const;
};

struct HttpResponse {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;

  static HttpResponse text(int status, std::string body);
  static HttpResponse json(int status, const std::string& json_text);
  static HttpResponse redirect(const std::string& location);
};

// application/x-www-form-urlencoded: the first value of every field.
std::map<std::string, std::string> parse_form(std::string_view body);
// A field of a parsed form; "" when the form has none.
std::string form_text(const std::map<std::string, std::string>& form, const char* name);
std::string url_decode(std::string_view text, bool plus_is_space);

struct MultipartPart {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;
  std::string data;
};
// multipart/form-data; nullopt when the body or the boundary is malformed.
std::optional<std::vector<MultipartPart>> parse_multipart(std::string_view content_type, std::string_view body);

// Cookie header: name -> value.
std::map<std::string, std::string> parse_cookies(std::string_view header);

// Escapes & < > " ' for HTML text and attribute values.
std::string html_escape(std::string_view text);

// Every byte other than ASCII letters, digits, "-", ".", "_", "~" and "/"
// written as % and two upper-case hexadecimal digits.
std::string percent_encode(std::string_view text);

// Content type for a file name's extension.
std::string content_type_for(const std::string& file_name);

}  // namespace cs::web
