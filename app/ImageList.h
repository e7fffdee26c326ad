#pragma once

#include "app/ImageIndex.h"

#include <QIcon>

#include <array>

namespace kvel {

// The 20 pictures of 16 by 16 pixels shared by actions, tree and list, drawn once.
class ImageList {
 public:
  ImageList();
  // An empty icon for ImageNone.
  QIcon icon(ImageIndex index) const;

 private:
  std::array<QIcon, ImageCount> m_icons;
};

}  // namespace kvel
