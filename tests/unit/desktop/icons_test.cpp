#include "shell/desktop/icons.h"

#include "temp_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quill::shell::desktop {
namespace {

// Width and height from a PNG's header; zero when the bytes are no PNG.
std::pair<int, int> png_size(std::span<const unsigned char> png) {
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (png.size() < 24 || !std::equal(std::begin(signature), std::end(signature), png.begin())) return {0, 0};
    const auto read = [&](std::size_t at) {
        return png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    };
    return {read(16), read(20)};
}

TEST(Icons, EveryImageIsAPngOfItsSize) {
    std::map<std::string, std::vector<int>> sizes;
    for (const IconImage& image : embedded_icons()) {
        EXPECT_EQ(png_size(image.png), std::make_pair(image.size, image.size)) << image.name << " " << image.size;
        sizes[std::string(image.name)].push_back(image.size);
    }
    EXPECT_EQ(sizes[std::string(kApplicationIconName)], (std::vector<int>{48, 128, 256}));
    EXPECT_EQ(sizes.count(std::string(kTrayIdleIconName)), 1u);
    EXPECT_EQ(sizes.count(std::string(kTrayBusyIconName)), 1u);
    const IconImage idle = find_icon(kTrayIdleIconName), busy = find_icon(kTrayBusyIconName);
    EXPECT_FALSE(std::equal(idle.png.begin(), idle.png.end(), busy.png.begin(), busy.png.end()))
        << "the busy tray image must differ from the idle one";
    EXPECT_EQ(find_icon(kApplicationIconName).size, 256);
    EXPECT_TRUE(find_icon("no-such-icon").png.empty());
}

TEST(Icons, AreWrittenAsFilesByNameInAPrivateFolder) {
    quill::testing::TempFolder dir("icons");
    const auto folder = dir.path() / "runtime" / "icons";
    write_icon_files(folder);
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (std::string_view name : {kApplicationIconName, kTrayIdleIconName, kTrayBusyIconName}) {
        std::ifstream in(folder / (std::string(name) + ".png"), std::ios::binary);
        const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
        const IconImage image = find_icon(name);
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image.png.begin(), image.png.end())) << name;
    }
    write_icon_files(folder); // a second start writes over the files of the first
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 3);
}

} // namespace
} // namespace quill::shell::desktop
