// The map itself: its panes and controls, its view, and the background tiles with the note when they
// are missing.
'use strict';

(function (ns) {
    const { state, clampLat, escapeText, setTileNote, Legend } = ns;

    const transparentTile = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

    function createMap(init) {
        const map = L.map('map', {
            zoomControl: true,
            attributionControl: true,
            worldCopyJump: false,
            maxZoom: 19,
        });
        map.attributionControl.setPrefix('Leaflet');
        // Light points lie under the track line, so the line still shows where points crowd.
        map.createPane('points');
        map.getPane('points').style.zIndex = 390;
        // The rings of the selected points lie above every marker, and let the mouse through to them.
        map.createPane('highlight');
        map.getPane('highlight').style.zIndex = 620;
        map.getPane('highlight').style.pointerEvents = 'none';
        // The track's arrow heads lie on the line, under coloured points: they never hide a colour.
        map.createPane('arrows');
        map.getPane('arrows').style.zIndex = 405;
        map.createPane('flags');
        map.getPane('flags').style.zIndex = 630;
        L.control.scale({ position: 'bottomright', metric: true, imperial: false, maxWidth: 120 }).addTo(map);
        state.legend = new Legend().addTo(map);
        state.tip = L.tooltip({ direction: 'top', offset: [0, -6], className: 'track-tip' });
        L.Icon.Default.imagePath = 'leaflet/images/';

        const v = init.view;
        map.setView([clampLat(v.lat), v.lon], v.zoom, { animate: false });

        let moveTimer = 0;
        map.on('moveend', function () {
            clearTimeout(moveTimer);
            moveTimer = setTimeout(function () {
                const c = map.getCenter();
                state.bridge.viewMoved(c.lat, c.lng, map.getZoom());
            }, 300);
        });
        state.map = map;
        setTiles(init.tiles);
    }

    function setTiles(tiles) {
        const map = state.map;
        if (state.tiles) {
            map.removeLayer(state.tiles);
            state.tiles = null;
        }
        if (!tiles.url) {
            setTileNote(tiles.note || 'No map tiles configured: the track is shown without a background map.');
            return;
        }
        const layer = L.tileLayer(tiles.url, {
            attribution: escapeText(tiles.attribution || ''),
            apikey: tiles.apikey || '',
            maxZoom: 19,
            maxNativeZoom: tiles.maxNativeZoom || undefined, // a local file's tiles, enlarged closer in
            errorTileUrl: transparentTile,
        });
        layer.on('loading', function () { state.tileLoads = 0; state.tileErrors = 0; });
        layer.on('tileload', function (e) {
            if (e.tile.getAttribute('src') === transparentTile)
                return; // the stand-in of a tile that failed
            state.tileLoads++;
            if (state.tileNote !== '')
                setTileNote('');
        });
        layer.on('tileerror', function () { state.tileErrors++; });
        layer.on('load', function () {
            if (state.tileErrors > 0 && state.tileLoads === 0)
                setTileNote('Map tiles unavailable: the track is shown without a background map.');
        });
        layer.addTo(map);
        state.tiles = layer;
    }

    function applyView(v) {
        if (v.kind === 'pan') {
            state.map.panTo([clampLat(v.lat), v.lon], { animate: false });
        } else if (v.kind === 'zoom') {
            const bounds = L.latLngBounds([clampLat(v.south), v.west], [clampLat(v.north), v.east]);
            state.map.fitBounds(bounds, { animate: false, padding: [24, 24], maxZoom: 18 });
        }
    }

    // Above this many points and track positions a zoom goes straight to its end instead of being
    // animated: each frame of the animation moves canvases of the map's size, which takes a browser
    // without a graphics card longer than drawing the end once.
    const animatedZoomLimit = 20000;

    function chooseZoomAnimation() {
        const count = state.points.lat.length + (state.track ? state.track.length() : 0);
        // A threshold below every zoom step turns the animation off; Leaflet's own default turns it on.
        state.map.options.zoomAnimationThreshold = count > animatedZoomLimit ? -1 : 4;
    }

    function viewInfo() {
        const b = state.map.getBounds();
        const c = state.map.getCenter();
        return {
            south: b.getSouth(), west: b.getWest(), north: b.getNorth(), east: b.getEast(),
            lat: c.lat, lon: c.lng, zoom: state.map.getZoom(),
        };
    }

    Object.assign(ns, { createMap, setTiles, applyView, chooseZoomAnimation, viewInfo });
})(window.brimfoldMap);
