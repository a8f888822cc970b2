// A clean fake platform for every input test, and an empty file table after it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "failure/RunError.h"
#include "input/SourceFile.h"
#include "platform/FakePlatform.h"

namespace srcpage::input {

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::setPlatform(fake); }
  void TearDown() override { closeAllFiles(); }

  /// The RunError code the action raises, or nothing.
  static std::optional<uint16_t> errorOf(const std::function<void()>& action) {
    try {
      action();
    } catch (const failure::RunError& error) {
      return error.code;
    }
    return std::nullopt;
  }

  /// Opens file number 1 for reading, as the listing does.
  static void open(std::string_view name, int16_t fileNumber = 1) {
    openFile(name, fileNumber, -1, 1);
  }

  /// Every line of file 1 up to the end test's -1.
  static std::vector<std::string> readAll() {
    std::vector<std::string> lines;
    while (atEndOfFile(1) == 0) {
      std::string_view line;
      readLine(1, line);
      lines.emplace_back(line);
    }
    return lines;
  }

  /// The sizes of the reads the fake received.
  std::vector<std::size_t> readSizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& call : fake.reads) sizes.push_back(call.requested);
    return sizes;
  }

  platform::FakePlatform fake;
};

}  // namespace srcpage::input
