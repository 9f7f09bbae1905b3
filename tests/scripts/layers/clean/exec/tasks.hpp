// A fixture header of exec/, the bottom layer.
#pragma once
