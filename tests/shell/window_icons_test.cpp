/*
 * Decodes each embedded window icon with GdkPixbuf and checks that its real dimensions match the
 * size it is listed under.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <vector>

#include "package/window_icons.hpp"

namespace qm::package {
namespace {

TEST(WindowIcons, EverySizeDecodesToASquareImageWithAlpha) {
  std::vector<int> sizes;
  for (const IconImage& image : window_icons()) {
    SCOPED_TRACE(image.size);
    sizes.push_back(image.size);
    // Released on leaving the scope, including when an ASSERT returns early.
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, image.png.data(), image.png.size(), nullptr));
    // Closing ends the input and fails if the PNG is incomplete.
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    // Owned by the loader, so it is not unreferenced here.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), image.size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), image.size);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  }
  // Also fixes the order and rules out duplicates.
  EXPECT_EQ(sizes, (std::vector<int>{16, 24, 32, 48, 64, 256}));
}

}  // namespace
}  // namespace qm::package
