/*
 * Replaces the editing dialogs with fixed answers. Each show call stores its request in the
 * matching vector and returns the matching answer field, which stays the same on every call until
 * the test changes it.
 */
#pragma once

#include "config/EditingDialogs.h"

#include <vector>

namespace kvel::test {

// Answers the editing dialogs with the results a test sets (none: Cancel) and keeps what
// each dialog was filled with.
class ScriptedDialogs final : public EditingDialogs {
 public:
  std::optional<int> showTypeSelection(const TypeSelectionRequest& request) override {
    typeRequests.push_back(request);
    return typeAnswer;
  }
  std::optional<PointFormResult> showPointForm(const PointFormRequest& request) override {
    pointRequests.push_back(request);
    return pointAnswer;
  }
  std::optional<DeviceFormResult> showDeviceForm(const DeviceFormRequest& request) override {
    deviceRequests.push_back(request);
    return deviceAnswer;
  }
  std::optional<GroupFormResult> showGroupForm(const GroupFormRequest& request) override {
    groupRequests.push_back(request);
    return groupAnswer;
  }

  std::optional<int> typeAnswer;
  std::optional<PointFormResult> pointAnswer;
  std::optional<DeviceFormResult> deviceAnswer;
  std::optional<GroupFormResult> groupAnswer;

  // Requests are kept in call order, so a test can check what a command filled into each dialog,
  // and the vector size counts how often that dialog was shown.
  std::vector<TypeSelectionRequest> typeRequests;
  std::vector<PointFormRequest> pointRequests;
  std::vector<DeviceFormRequest> deviceRequests;
  std::vector<GroupFormRequest> groupRequests;
};

}  // namespace kvel::test
