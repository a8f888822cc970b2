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

Pass detail::takeCharacter(Pass pass, const uint8_t* end, bool dataEnds) {
  const auto left = static_cast<std::size_t>(end - pass.in);
  const rules::Utf8Step step = rules::utf8Step(pass.in, left);
  // More data could still make a character of bytes up to end that all go
  // on from the first, never of a line end among them.
  if (step.length == 1 && !dataEnds && left < rules::longestCharacter &&
      std::all_of(pass.in + 1, end, rules::isContinuation)) {
    return pass;
  }
  pass.out += rules::putCodePage437(step, pass.out);
  pass.in += step.length;
  return pass;
}

}  // namespace srcpage::input::unixText
