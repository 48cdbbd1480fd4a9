#include "web/page_template.h"

#include "web/http_message.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace cs::web {

namespace {

std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

const Json* lookup(const std::vector<const Json*>& stack, std::string_view name) {
  if (name == ".") return stack.back();
  std::string_view first = name.substr(0, name.find('.'));
  const Json* found = nullptr;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if ((*it)->is_object()) {
      auto member = (*it)->find(std::string(first));
      if (member != (*it)->end()) {
        found = &*member;
        break;
      }
    }
  }
  std::size_t dot = name.find('.');
  while (found != nullptr && dot != std::string_view::npos) {
    std::size_t next = name.find('.', dot + 1);
    std::string part(name.substr(dot + 1, next == std::string_view::npos ? std::string_view::npos : next - dot - 1));
    if (!found->is_object()) return nullptr;
    auto member = found->find(part);
    found = member == found->end() ? nullptr : &*member;
    dot = next;
  }
  return found;
}

bool truthy(const Json* v) {
  if (v == nullptr || v->is_null()) return false;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_array() || v->is_string()) return !v->empty();
  return true;
}

std::string as_text(const Json* v) {
  if (v == nullptr || v->is_null()) return "";
  if (v->is_string()) return v->get<std::string>();
  return v->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Position of the {{/name}} that closes a section opened just before `from`.
std::size_t find_close(std::string_view src, std::size_t from, std::string_view name, std::size_t& after) {
  int depth = 1;
  std::size_t pos = from;
  while (true) {
    std::size_t open = src.find("{{", pos);
    if (open == std::string_view::npos) throw TemplateError("unclosed section " + std::string(name));
    std::size_t close = src.find("}}", open + 2);
    if (close == std::string_view::npos) throw TemplateError("unclosed tag");
    std::string_view tag = src.substr(open + 2, close - open - 2);
    if (!tag.empty() && (tag[0] == '#' || tag[0] == '^') && trim_spaces(tag.substr(1)) == name) ++depth;
    if (!tag.empty() && tag[0] == '/' && trim_spaces(tag.substr(1)) == name && --depth == 0) {
      after = close + 2;
      return open;
    }
    pos = close + 2;
  }
}

void render(std::string_view src, std::vector<const Json*>& stack, std::string& out) {
  std::size_t pos = 0;
  while (pos < src.size()) {
    std::size_t open = src.find("{{", pos);
    if (open == std::string_view::npos) {
      out.append(src.substr(pos));
      return;
    }
    out.append(src.substr(pos, open - pos));
    if (src.substr(open, 3) == "{{{") {
      std::size_t close = src.find("}}}", open + 3);
      if (close == std::string_view::npos) throw TemplateError("unclosed raw tag");
      out += as_text(lookup(stack, trim_spaces(src.substr(open + 3, close - open - 3))));
      pos = close + 3;
      continue;
    }
    std::size_t close = src.find("}}", open + 2);
    if (close == std::string_view::npos) throw TemplateError("unclosed tag");
    std::string_view tag = trim_spaces(src.substr(open + 2, close - open - 2));
    pos = close + 2;
    if (tag.empty()) continue;
    if (tag[0] == '#' || tag[0] == '^') {
      std::string_view name = trim_spaces(tag.substr(1));
      std::size_t after = 0;
      std::size_t end = find_close(src, pos, name, after);
      std::string_view block = src.substr(pos, end - pos);
      const Json* value = lookup(stack, name);
      if (tag[0] == '^') {
        if (!truthy(value)) render(block, stack, out);
      } else if (value != nullptr && value->is_array()) {
        for (const Json& item : *value) {
          stack.push_back(&item);
          render(block, stack, out);
          stack.pop_back();
        }
      } else if (truthy(value)) {
        stack.push_back(value);
        render(block, stack, out);
        stack.pop_back();
      }
      pos = after;
      continue;
    }
    if (tag[0] == '/') throw TemplateError("unexpected " + std::string(tag));
    if (tag[0] == '!') continue;  // comment
    out += html_escape(as_text(lookup(stack, tag)));
  }
}

}  // namespace

std::string render_template(std::string_view source, const Json& context) {
  std::vector<const Json*> stack{&context};
  std::string out;
  out.reserve(source.size() * 2);
  render(source, stack, out);
  return out;
}

std::string script_safe_json(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::shared_ptr<const std::string> PageTemplates::get(const std::string& name) {
  StampedCopy<std::string>* file = nullptr;
  {
    std::lock_guard lock(mutex_);
    file = &files_.try_emplace(name).first->second;
  }
  const std::filesystem::path path = dir_ / name;
  return file->get(path, [&] {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("page template missing: " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  });
}

}  // namespace cs::web
