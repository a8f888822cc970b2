// A clean fake platform and freshly started print channels for every test.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "failure/RunError.h"
#include "output/Channels.h"
#include "output/Print.h"
#include "platform/FakePlatform.h"

namespace srcpage::output {

class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { start(false); }

  void start(bool redirected) {
    platform::setPlatform(fake);
    startOutput(redirected);
  }

  /// The RunError code the action raises, or nothing.
  static std::optional<uint16_t> errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const failure::RunError& error) {
      return error.code;
    }
    return std::nullopt;
  }

  /// A printer statement of one text item.
  static void printerLine(std::string_view text, ItemEnding ending = ItemEnding::endLine) {
    selectPrinter();
    printText(text, ending);
    if (ending == ItemEnding::continueLine) endStatement();
  }

  platform::FakePlatform fake;
};

}  // namespace srcpage::output
