// The configuration reader on any file text. Load() reads the file from the
// working directory and offers no entry point for a text, so each input is
// written as ./config.yaml of a scratch directory and read from there.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "config/config.h"
#include "fuzz_check.h"

using namespace talerwerk;

namespace {

std::filesystem::path scratch;

void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Only the file may decide; the environment would hide what it sets.
  for (const char* name :
       {"SERVER.PORT", "SERVER.HOST", "DATABASE.TYPE", "DATABASE.PATH", "SESSION.SECRET"}) {
    unsetenv(name);
  }
  std::string dir = (std::filesystem::temp_directory_path() / "talerwerk-fuzz-config.XXXXXX");
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) {
    std::perror("scratch directory");
    std::exit(1);
  }
  scratch = dir;
  std::atexit(removeScratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream file("config.yaml", std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  // Any text gives a configuration or an error value; nothing is thrown.
  const auto config = Load();
  if (!config) FUZZ_CHECK(!config.error().empty());
  return 0;
}
