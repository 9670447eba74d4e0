// The certificate selection dialog: the subjects of the personal certificates in a list, with
// a title and an explanation above it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace meldnet2 {

// Object names, so the view can be found and driven without a screen.
inline constexpr char kDialogObjectName[] = "certificateSelection";
inline constexpr char kListObjectName[] = "certificateList";

// Shows the dialog modally; the index of the chosen subject, or -1 when the user cancelled or
// the process has no running window system (no application object) to show it in.
int ChooseCertificate(const std::vector<std::string>& subjects, std::string_view title,
                      std::string_view text);

}  // namespace meldnet2
