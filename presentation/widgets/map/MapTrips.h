#pragma once

#include "MapMessage.h"
#include "Trips.h"

// The page's "trips" entry: every stop as [lat, lon, "P 2 h 15 min"] and the chosen trip's positions
// (lat, lon, lat, lon, ...); empty lists without trips.
void writeTrips(MessageWriter& w, const TripReport* trips, int chosenSegment);
