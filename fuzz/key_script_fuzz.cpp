// The key-script reader fed arbitrary text: a clear error with its place, or a script; read
// whole or a byte at a time it reads the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/finding.h"
#include "hosts/headless/key_script.h"

using namespace nailfall;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const KeyScript whole = read_key_script(text);
  if (!whole.error.empty()) {
    if (whole.error.rfind("key script, line ", 0) != 0) fuzz::finding("an error without its place");
    if (!whole.items.empty()) fuzz::finding("an error that still returns items");
  }
  for (const ScriptItem& item : whole.items) {
    if (const Key* key = std::get_if<Key>(&item); key && key->code == 0 && key->scan == 0) {
      fuzz::finding("a key of code 0 without a scan code");
    }
  }

  // A byte at a time, as the headless host may read a pipe: the same items and the same
  // error, and never more held than the longest tag.
  KeyScriptReader reader;
  std::vector<ScriptItem> items;
  bool good = true;
  for (std::size_t i = 0; i < text.size() && good; ++i) {
    good = reader.feed(text.substr(i, 1));
    if (reader.held() >= kLongestTag) fuzz::finding("more held than the longest tag");
    const std::vector<ScriptItem> taken = reader.take_items();
    items.insert(items.end(), taken.begin(), taken.end());
  }
  if (good) good = reader.finish();
  const std::vector<ScriptItem> taken = reader.take_items();
  items.insert(items.end(), taken.begin(), taken.end());
  if (reader.error() != whole.error) fuzz::finding("a byte at a time gives another error");
  if (whole.error.empty() && items != whole.items) {
    fuzz::finding("a byte at a time gives other items");
  }
  return 0;
}
