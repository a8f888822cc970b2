// The program run with the listing as its one job.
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
