#include "web/kept_pages.h"

namespace cs::web {

std::shared_ptr<const std::string> KeptPages::get(const std::string& name,
                                                  const std::shared_ptr<const std::string>& page_template,
                                                  const std::shared_ptr<const void>& source, int variant,
                                                  const std::function<std::string()>& render) {
  {
    std::lock_guard lock(mutex_);
    auto it = pages_.find(name);
    if (it != pages_.end() && it->second.page_template == page_template && it->second.source == source.get() &&
        (source == nullptr || !it->second.source_alive.expired()) && it->second.variant == variant) {
      return it->second.text;
    }
  }
  // Rendered outside the lock: the page's other readers are not held up.
  auto text = std::make_shared<const std::string>(render());
  std::lock_guard lock(mutex_);
  pages_[name] = Entry{page_template, source.get(), source, variant, text};
  return text;
}

}  // namespace cs::web
