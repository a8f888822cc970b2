// The maker of a Unix line's text: sixteen bytes a round where they stand as
// they are, a character, a tab or a zero byte at a time where they do not.
#include "input/UnixText.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "input/FileBytes.h"
#include "rules/ByteScan.h"
#include "rules/Utf8CodePage437.h"

namespace srcpage::input::unixText {

char text[textRoom];

detail::Taken detail::takeCharacter(const uint8_t* in, const uint8_t* end, char* out,
                                    bool dataEnds) {
  const auto left = static_cast<std::size_t>(end - in);
  const rules::Utf8Step step = rules::utf8Step(in, left);
  // More data could still make a character of bytes up to end that all go
  // on from the first, never of a line end among them.
  if (step.length == 1 && !dataEnds && left < rules::longestCharacter &&
      std::all_of(in + 1, end, rules::isContinuation)) {
    return {0, 0};
  }
  return {static_cast<uint32_t>(step.length),
          static_cast<uint32_t>(rules::putCodePage437(step, out))};
}

}  // namespace srcpage::input::unixText
