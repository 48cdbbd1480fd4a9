#pragma once
// Pages whose text follows from their template and one snapshot (and a
// language): rendered once, and kept while the template and the snapshot are
// the same ones. A request with flashed messages renders its page afresh.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace cs::web {

class KeptPages {
 public:
  // The kept text of name, or what render makes when the template, source or
  // variant is not the one it was kept for. A page is kept for its source
  // only while that source lives (it is not held here): a later snapshot made
  // where a freed one was is never taken for it.
  std::shared_ptr<const std::string> get(const std::string& name, const std::shared_ptr<const std::string>& page_template,
                                         const std::shared_ptr<const void>& source, int variant,
                                         const std::function<std::string()>& render);

 private:
  struct Entry {
    std::shared_ptr<const std::string> page_template;
    const void* source = nullptr;
    std::weak_ptr<const void> source_alive;
    int variant = 0;
    std::shared_ptr<const std::string> text;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> pages_;  // one per page name
};

}  // namespace cs::web
