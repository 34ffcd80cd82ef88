// Geoid height above the WGS-84 ellipsoid from a 10-degree grid, blended with
// smoothstep weights. Pure function, any thread.
#pragma once

// Latitude and longitude in radians; the separation in metres.
double geoid_separation(double lat, double lon);
