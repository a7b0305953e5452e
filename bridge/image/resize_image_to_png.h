#pragma once
// The sized PNG copy of a downloaded picture (check-in and accounting icons, the avatar), made
// beside the picture and named after it:
//   resize_image_to_png(u"/d/imgs/clockicon/12.png", 34, 34)   // writes /d/imgs/clockicon/12_34_34.png
// The name is the picture's folder, its file name less the last four characters (the dot and a
// three-letter extension; a shorter name is kept whole), "_", width, "_", height and ".png"; an
// existing file of that name is replaced. The picture is scaled whole into the size (the aspect
// ratio is not kept) by the one PNG scaler (platform/image_codec.h), which refuses oversized or
// unknown pictures before decoding them. Any thread.

#include <cstdint>
#include <string>

// The copy's path, also when nothing could be written (a picture that cannot be decoded, a
// folder that cannot be written); "" when the path names no folder ("/" missing) or is not
// UTF-16.
std::u16string resize_image_to_png(const std::u16string& path, int32_t width, int32_t height);
