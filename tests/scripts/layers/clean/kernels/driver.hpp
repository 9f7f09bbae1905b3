// A fixture header of kernels/, included beside its source.
#pragma once
