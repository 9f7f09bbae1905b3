// Placeholders for execution services that are not built yet. Each does the
// least the callers need and succeeds; the code that builds the service
// replaces it. (None remain at present.)
#include "exec/placeholders.hpp"
