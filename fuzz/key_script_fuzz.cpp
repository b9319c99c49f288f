// The key-script reader fed arbitrary text: a clear error with its place, or a script; read
// whole or line by line it reads the same.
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

  // Line by line, as the headless host reads a pipe.
  std::vector<ScriptItem> items;
  std::string first_error;
  int line_number = 1;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    const KeyScript piece = read_key_script(text.substr(start, end - start), line_number++);
    if (!piece.error.empty()) {
      first_error = piece.error;
      break;
    }
    items.insert(items.end(), piece.items.begin(), piece.items.end());
    start = end;
  }
  if (first_error != whole.error) fuzz::finding("line by line gives another error");
  if (whole.error.empty() && items != whole.items) fuzz::finding("line by line gives other items");
  return 0;
}
