// The generator's model data: the working copies of the model image's
// sections, loaded and checked once at start-up, and the two force-model
// values restored before each propagation run. Loaded before the generator
// thread starts; read by any thread afterwards.
#pragma once

#include "model_image.h"

// The working areas (zero until hrz_model_data_init).
hrz_model_areas* hrz_model_data_areas();
// Clears the areas, unpacks the image in use and checks it: 1 when the data
// are usable (image check, identifier 2454, both series starting together
// and not after the earth-orientation model, at least 7168 days of Sun and
// as many of Moon, the model's GPS week equal to the header's), else 0. On
// success the header's reference week becomes the generator's.
int hrz_model_data_init();
// Puts back the twelve force-model parameters and the C20 coefficient as
// the unpack left them.
void hrz_force_defaults_restore();
