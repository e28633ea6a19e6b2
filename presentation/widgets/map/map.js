// The map page: renders what the program sends over the web channel and reports back what it shows.
// Every text that comes from a reply is set as text (title attributes, textContent), never as markup.
'use strict';

(function () {
    const transparentTile = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

    const state = {
        bridge: null,
        map: null,
        tiles: null,
        iconLimit: 1000,
        mode: 'icons',          // 'icons': one default marker each; 'points': light canvas points
        points: [],             // every marker shown: {lat, lon, title}
        markerLayer: null,
        pointRenderer: null,
        track: null,
        tip: null,
        seq: 0,
        tileLoads: 0,
        tileErrors: 0,
        noteText: '',
    };

    function clampLat(lat) { return Math.max(-90, Math.min(90, lat)); }

    function setNote(text) {
        const note = document.getElementById('note');
        state.noteText = text;
        note.textContent = text;
        note.hidden = text === '';
    }

    function escapeText(text) {
        const span = document.createElement('span');
        span.textContent = text;
        return span.innerHTML;
    }

    function createMap(init) {
        const map = L.map('map', {
            zoomControl: true,
            attributionControl: true,
            worldCopyJump: false,
            maxZoom: 19,
        });
        map.attributionControl.setPrefix('Leaflet');
        map.createPane('points');
        map.getPane('points').style.zIndex = 450;
        state.pointRenderer = L.canvas({ pane: 'points', padding: 0.3, tolerance: 3 });
        state.trackRenderer = L.canvas({ padding: 0.3 });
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
            setNote('No map tiles configured: the track is shown without a background map.');
            return;
        }
        const layer = L.tileLayer(tiles.url, {
            attribution: escapeText(tiles.attribution || ''),
            apikey: tiles.apikey || '',
            maxZoom: 19,
            errorTileUrl: transparentTile,
        });
        layer.on('loading', function () { state.tileLoads = 0; state.tileErrors = 0; });
        layer.on('tileload', function (e) {
            if (e.tile.getAttribute('src') === transparentTile)
                return; // the stand-in of a tile that failed
            state.tileLoads++;
            if (state.noteText !== '')
                setNote('');
        });
        layer.on('tileerror', function () { state.tileErrors++; });
        layer.on('load', function () {
            if (state.tileErrors > 0 && state.tileLoads === 0)
                setNote('Map tiles unavailable: the track is shown without a background map.');
        });
        layer.addTo(map);
        state.tiles = layer;
    }

    function showTip(layer) {
        const span = document.createElement('span');
        span.textContent = layer.options.brimTitle;
        state.tip.setContent(span);
        state.tip.setLatLng(layer.getLatLng());
        state.map.openTooltip(state.tip);
    }

    function makeLayer(p) {
        if (state.mode === 'icons') {
            return L.marker([p.lat, p.lon], {
                title: p.title,
                alt: '',
                keyboard: false,
                draggable: false,
                interactive: true,
                zIndexOffset: 0,
                riseOnHover: false,
            });
        }
        return L.circleMarker([p.lat, p.lon], {
            renderer: state.pointRenderer,
            radius: 4,
            weight: 1,
            color: '#08306b',
            fillColor: '#4aa3ff',
            fillOpacity: 0.9,
            brimTitle: p.title,
        });
    }

    function rebuildMarkers() {
        if (state.markerLayer)
            state.map.removeLayer(state.markerLayer);
        state.map.closeTooltip(state.tip);
        const group = L.featureGroup();
        if (state.mode === 'points') {
            group.on('mouseover click', function (e) { showTip(e.layer); });
            group.on('mouseout', function () { state.map.closeTooltip(state.tip); });
        }
        for (const p of state.points)
            group.addLayer(makeLayer(p));
        group.addTo(state.map);
        state.markerLayer = group;
    }

    function applyMarkers(m) {
        if (m.clear)
            state.points = [];
        const first = state.points.length;
        for (let i = 0; i < m.lat.length; i++)
            state.points.push({ lat: clampLat(m.lat[i]), lon: m.lon[i], title: m.title[i] });
        const mode = state.points.length > state.iconLimit ? 'points' : 'icons';
        if (m.clear || mode !== state.mode || !state.markerLayer) {
            state.mode = mode;
            rebuildMarkers();
        } else {
            for (let i = first; i < state.points.length; i++)
                state.markerLayer.addLayer(makeLayer(state.points[i]));
        }
    }

    function applyTrack(t) {
        const latlngs = new Array(t.lat.length);
        for (let i = 0; i < t.lat.length; i++)
            latlngs[i] = [clampLat(t.lat[i]), t.lon[i]];
        if (!state.track) {
            state.track = L.polyline([], {
                renderer: state.trackRenderer,
                weight: t.width,
                color: '#ff7a1a',
                opacity: 0.85,
                interactive: false,
            });
        }
        state.track.options.weight = t.width;
        // An empty line stays off the map (the canvas cannot measure it).
        if (latlngs.length === 0) {
            state.map.removeLayer(state.track);
            state.track.setLatLngs([]);
        } else {
            state.track.setLatLngs(latlngs);
            if (!state.map.hasLayer(state.track))
                state.track.addTo(state.map);
        }
    }

    function applyView(v) {
        if (v.kind === 'pan') {
            state.map.panTo([clampLat(v.lat), v.lon], { animate: false });
        } else if (v.kind === 'zoom') {
            const bounds = L.latLngBounds([clampLat(v.south), v.west], [clampLat(v.north), v.east]);
            state.map.fitBounds(bounds, { animate: false, padding: [24, 24], maxZoom: 18 });
        }
    }

    function viewInfo() {
        const b = state.map.getBounds();
        const c = state.map.getCenter();
        return {
            south: b.getSouth(), west: b.getWest(), north: b.getNorth(), east: b.getEast(),
            lat: c.lat, lon: c.lng, zoom: state.map.getZoom(),
        };
    }

    function summary() {
        return {
            seq: state.seq,
            markers: state.points.length,
            track: state.track ? state.track.getLatLngs().length : 0,
            mode: state.mode,
            note: state.noteText,
            view: viewInfo(),
        };
    }

    function afterPaint(callback) {
        if (document.visibilityState === 'visible')
            requestAnimationFrame(function () { setTimeout(callback, 0); });
        else
            setTimeout(callback, 0);
    }

    function apply(message) {
        try {
            if (message.init) {
                state.iconLimit = message.init.iconLimit;
                if (!state.map)
                    createMap(message.init);
                else
                    setTiles(message.init.tiles);
            }
            if (message.markers)
                applyMarkers(message.markers);
            if (message.track)
                applyTrack(message.track);
            if (message.view)
                applyView(message.view);
        } catch (e) {
            console.error('map update failed: ' + e);
        }
        state.seq = message.seq;
        afterPaint(function () {
            if (state.seq === message.seq)
                state.bridge.rendered(JSON.stringify(summary()));
        });
    }

    function report() {
        const detail = summary();
        detail.points = state.points.map(function (p) { return [p.lat, p.lon, p.title]; });
        detail.path = state.track ? state.track.getLatLngs().map(function (ll) { return [ll.lat, ll.lng]; }) : [];
        detail.trackWeight = state.track ? state.track.options.weight : 0;
        detail.iconElements = document.querySelectorAll('.leaflet-marker-icon').length;
        detail.iconTitles = Array.from(document.querySelectorAll('.leaflet-marker-icon'), function (el) {
            return el.title;
        });
        state.bridge.reported(JSON.stringify(detail));
    }

    window.addEventListener('load', function () {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            state.bridge = channel.objects.bridge;
            state.bridge.apply.connect(apply);
            state.bridge.reportRequested.connect(report);
            state.bridge.ready();
        });
    });
})();
