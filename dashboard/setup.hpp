// Steps of the dashboard set-up and start that have files of their own.
#pragma once

namespace zyk {

// The tool survey: locations and versions of nvidia-smi, ifx and icx.
void survey_tools();

// Writes the style sheet and names it in styleSheet; false when it could not
// be written, and the dashboard is then switched off.
bool write_style_sheet();

// Ends the dashboard for the rest of the run without a final write: every
// page file is closed and IWATCH is set to 0.
void switch_dashboard_off();

}  // namespace zyk
