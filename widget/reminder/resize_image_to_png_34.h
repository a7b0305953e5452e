#pragma once
// The 34 × 34 PNG copy a reminder check-in card draws its icon from:
//   resize_image_to_png_34(u"/d/imgs/clockicon/12.png", u"/d/imgs/clockicon/12_34_34.png");
// The whole picture is scaled into 34 × 34 (aspect ratio not kept, alpha kept) by the one PNG
// scaler (platform/image_codec.h). Any thread; no state between calls.

#include <string>

// Whether a PNG writer is installed: gdk-pixbuf lists a writable "png" format.
bool find_png_encoder();

// True at once when the destination exists (left as it is, whatever it shows); false when no
// PNG writer is installed; true otherwise, also when nothing could be written (a missing or
// undecodable source): the caller tests for the file itself. `has_png_writer` is the writer
// lookup (tests answer false).
bool resize_image_to_png_34(const std::u16string& source, const std::u16string& destination,
                            bool (*has_png_writer)() = &find_png_encoder);
