// A fixture source of kernels/ that includes two headers of layers kernels/
// may not use: io/ by its path from the tree, files/ beside the file.
#include "kernels/driver.hpp"

#include "../files/sizes.hpp"
#include "exec/tasks.hpp"
#include "io/store.hpp"
