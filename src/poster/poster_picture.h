#pragma once
// A product picture read from its bytes for a poster, with why it could not be, and the
// poster drawn from a picture already read (the batch reads each picture once).

#include <QByteArray>
#include <QImage>
#include <string>

#include "poster/poster.h"

namespace ovrindle {

// The picture in `bytes`; a null image when there is none or it cannot be read, and then
// `reason` (UTF-8) says why: "不是能显示的图片", "图片太大（W×H）".
QImage ReadPicture(const QByteArray& bytes, std::string* reason);

// DrawPoster with the picture read; a null `picture` draws the placeholder.
QImage DrawPosterWith(const PostItem& item, const QImage& picture, const PosterLayout& layout);

}  // namespace ovrindle
