// The map page's trips and stops: a parking sign on every stop with its duration on hover, and the
// chosen trip drawn above the rest of the track.
'use strict';

(function (ns) {
    const { state } = ns;
    const trips = { stops: null, chosen: null };

    // message: { stops: [[lat, lon, title], ...], chosen: [lat0, lon0, lat1, lon1, ...] }. The titles
    // are plain text: Leaflet sets them as the marker's title attribute, never as markup.
    function applyTrips(message) {
        const map = state.map;
        if (!map)
            return;
        if (trips.stops)
            trips.stops.remove();
        if (trips.chosen)
            trips.chosen.remove();
        trips.stops = L.layerGroup();
        const icon = L.divIcon({ className: 'brimfold-stop', html: 'P', iconSize: [18, 18] });
        for (const [lat, lon, title] of message.stops || [])
            L.marker([lat, lon], { icon, title, keyboard: false, zIndexOffset: 500 }).addTo(trips.stops);
        trips.stops.addTo(map);
        const chosen = message.chosen || [];
        trips.chosen = null;
        if (chosen.length >= 4) {
            const path = [];
            for (let i = 0; i + 1 < chosen.length; i += 2)
                path.push([chosen[i], chosen[i + 1]]);
            if (!map.getPane('brimfoldTrip')) {
                map.createPane('brimfoldTrip');
                map.getPane('brimfoldTrip').style.zIndex = 450; // above the track, below the markers
            }
            trips.chosen = L.polyline(path, { pane: 'brimfoldTrip', color: '#1a8cff', weight: 7, opacity: 0.95 });
            trips.chosen.addTo(map);
        }
    }

    ns.applyTrips = applyTrips;
    ns.tripLayers = trips;
})(window.brimfoldMap);
