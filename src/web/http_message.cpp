#include "web/http_message.h"
#include "foundation/hex_digits.h"
#include "foundation/text_trim.h"

#include <cctype>

namespace cs::web {

namespace {

std::string_view trim_header_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Value of parameter `name` in a header such as: form-data; name="file"; filename="a.zip".
std::optional<std::string> header_param(std::string_view header, std::string_view name) {
  std::size_t pos = header.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = trim_header_blanks(header.substr(pos + 1));
    std::size_t eq = rest.find('=');
    std::size_t semi = rest.find(';');
    if (eq != std::string_view::npos && (semi == std::string_view::npos || eq < semi)) {
      std::string key = lower_ascii(trim_header_blanks(rest.substr(0, eq)));
      std::string_view val = rest.substr(eq + 1);
      std::string value;
      if (!val.empty() && val.front() == '"') {
        std::size_t i = 1;
        for (; i < val.size() && val[i] != '"'; ++i) {
          if (val[i] == '\\' && i + 1 < val.size()) ++i;
          value.push_back(val[i]);
        }
        if (key == name) return value;
        std::size_t next = val.find(';', i);
        if (next == std::string_view::npos) return std::nullopt;
        pos = (header.size() - val.size()) + next;
        continue;
      }
      std::size_t end = val.find(';');
      value = std::string(trim_header_blanks(val.substr(0, end)));
      if (key == name) return value;
      if (end == std::string_view::npos) return std::nullopt;
      pos = (header.size() - val.size()) + end;
      continue;
    }
    if (semi == std::string_view::npos) return std::nullopt;
    pos = (header.size() - rest.size()) + semi;
  }
  return std::nullopt;
}

}  // namespace

std::string HttpRequest::header(const std::string& lower_name) const {
  auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

HttpResponse HttpResponse::text(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.content_type = "text/plain; charset=utf-8";
  r.body = std::move(body);
  return r;
}

HttpResponse HttpResponse::json(int status, const std::string& json_text) {
  HttpResponse r;
  r.status = status;
  r.content_type = "application/json";
  r.body = json_text;
  return r;
}

HttpResponse HttpResponse::redirect(const std::string& location) {
  HttpResponse r;
  r.status = 302;
  r.body = "<!doctype html><a href=\"" + html_escape(location) + "\">Redirecting</a>";
  r.headers.emplace_back("Location", location);
  return r;
}

std::string url_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
               hex_digit(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string form_text(const std::map<std::string, std::string>& form, const char* name) {
  auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

std::map<std::string, std::string> parse_form(std::string_view body) {
  std::map<std::string, std::string> fields;
  while (!body.empty()) {
    std::size_t amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    if (!pair.empty()) {
      std::size_t eq = pair.find('=');
      std::string key = url_decode(pair.substr(0, eq), true);
      std::string value = eq == std::string_view::npos ? std::string() : url_decode(pair.substr(eq + 1), true);
      fields.emplace(std::move(key), std::move(value));
    }
    if (amp == std::string_view::npos) break;
    body.remove_prefix(amp + 1);
  }
  return fields;
}

std::optional<std::vector<MultipartPart>> parse_multipart(std::string_view content_type, std::string_view body) {
  if (lower_ascii(trim_header_blanks(content_type.substr(0, content_type.find(';')))) != "multipart/form-data") return std::nullopt;
  std::optional<std::string> boundary = header_param(content_type, "boundary");
  if (!boundary || boundary->empty() || boundary->size() > 200) return std::nullopt;
  const std::string delimiter = "--" + *boundary;
  std::size_t pos = body.find(delimiter);
  if (pos == std::string_view::npos) return std::nullopt;
  std::vector<MultipartPart> parts;
  while (true) {
    pos += delimiter.size();
    if (body.substr(pos, 2) == "--") return parts;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    std::size_t headers_end = body.find("\r\n\r\n", pos);
    if (headers_end == std::string_view::npos) return std::nullopt;
    MultipartPart part;
    bool has_disposition = false;
    std::string_view head = body.substr(pos, headers_end - pos);
    while (!head.empty()) {
      std::size_t eol = head.find("\r\n");
      std::string_view line = head.substr(0, eol);
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string name = lower_ascii(trim_header_blanks(line.substr(0, colon)));
      std::string_view value = trim_header_blanks(line.substr(colon + 1));
      if (name == "content-disposition") {
        if (lower_ascii(trim_header_blanks(value.substr(0, value.find(';')))) != "form-data") return std::nullopt;
        auto field = header_param(value, "name");
        if (!field) return std::nullopt;
        part.name = *field;
        part.filename = header_param(value, "filename");
        has_disposition = true;
      } else if (name == "content-type") {
        part.content_type = std::string(value);
      }
      if (eol == std::string_view::npos) break;
      head.remove_prefix(eol + 2);
    }
    if (!has_disposition) return std::nullopt;
    std::size_t data_begin = headers_end + 4;
    std::size_t next = body.find("\r\n" + delimiter, data_begin);
    if (next == std::string_view::npos) return std::nullopt;
    part.data = std::string(body.substr(data_begin, next - data_begin));
    parts.push_back(std::move(part));
    pos = next + 2;
  }
}

std::map<std::string, std::string> parse_cookies(std::string_view header) {
  std::map<std::string, std::string> cookies;
  while (!header.empty()) {
    std::size_t semi = header.find(';');
    std::string_view item = trim_header_blanks(header.substr(0, semi));
    std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) {
      std::string_view value = trim_header_blanks(item.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      cookies.emplace(std::string(trim_header_blanks(item.substr(0, eq))), std::string(value));
    }
    if (semi == std::string_view::npos) break;
    header.remove_prefix(semi + 1);
  }
  return cookies;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string percent_encode(std::string_view text) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

std::string content_type_for(const std::string& file_name) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},   {".js", "text/javascript; charset=utf-8"},
      {".json", "application/json"},         {".png", "image/png"},
      {".jpg", "image/jpeg"},                {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},                 {".webp", "image/webp"},
      {".bmp", "image/bmp"},                 {".svg", "image/svg+xml"},
      {".ico", "image/vnd.microsoft.icon"},  {".ttf", "font/ttf"},
      {".otf", "font/otf"},                  {".woff", "font/woff"},
      {".woff2", "font/woff2"},              {".txt", "text/plain; charset=utf-8"}};
  std::size_t dot = file_name.rfind('.');
  if (dot != std::string::npos) {
    auto it = types.find(lower_ascii(file_name.substr(dot)));
    if (it != types.end()) return it->second;
  }
  return "application/octet-stream";
}

}  // namespace cs::web
