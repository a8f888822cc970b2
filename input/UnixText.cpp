// Where a Unix line's text is made, and the rare step of its maker: a
// character that the rounds leave to it.
#include "input/UnixText.h"

#include <algorithm>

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
