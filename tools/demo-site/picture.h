#pragma once
// The demo site's product pictures: every address under /bao/uploaded/ answers with a small
// picture of its own, drawn from the address, so that the same address always gives the
// same picture and different products look different.

#include <string>
#include <string_view>

namespace ovrindle::demo {

inline constexpr std::string_view kPicturePathPrefix = "/bao/uploaded/";
inline constexpr int kPictureSide = 160;

// A kPictureSide x kPictureSide 24-bit BMP file drawn from the path.
std::string PictureFor(std::string_view path);

}  // namespace ovrindle::demo
