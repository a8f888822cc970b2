#include "runtime/Program.h"

#include "listing/Listing.h"

namespace srcpage::runtime {

void runProgram() {
  runProgram([] {
    listing::resetListing();
    listing::runListing();
  });
}

}  // namespace srcpage::runtime
