// The file name as the page header prints it, made once for the run's name.
#pragma once

#include <string>
#include <string_view>

namespace srcpage::listing {

/// The name upper-cased, a UTF-8 name in the printer's characters: the same
/// on every page, so it is made again only when the name is another.
const std::string& headerName(std::string_view sourceName);

}  // namespace srcpage::listing
