/*
 * Positions in ImageList's icon array: ImageCount is its size, and ImageNone lies outside it, so
 * it yields an empty icon.
 */
#pragma once

namespace kvel {

// Positions in the main window's picture list.
enum ImageIndex : int {
  ImageNone = -1,
  ImageFileNew = 0,
  ImageFileOpen = 1,
  ImageFileSave = 2,
  ImageExit = 3,
  ImageAbout = 4,
  ImageDevAdd = 5,
  ImageDevEdit = 6,
  ImageDevDelete = 7,
  ImageFileSaveAs = 8,
  ImageClock = 9,
  ImageHelp = 10,
  ImageGood = 11,
  ImageFault = 12,
  ImageShowHide = 13,
  ImageRestart = 14,
  ImageFolder = 15,
  ImageStopGraph = 16,
  ImageStartGraph = 17,
  ImageShowGraph = 18,
  ImageDatabase = 19,
  ImageCount = 20,
};

}  // namespace kvel
