// A fresh folder under the system's temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace quill::testing {

class TempFolder {
  public:
    // `name` shows in the folder's name, to tell which test left a folder behind after a crash.
    explicit TempFolder(std::string_view name = "test") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("quill-" + std::string(name) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("Unable to make a temporary folder: " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

} // namespace quill::testing
