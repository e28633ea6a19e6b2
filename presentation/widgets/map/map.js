// The map page: renders what the program sends over the web channel and reports back what it shows.
// Every text that comes from a reply is set as text (title attributes, textContent), never as markup.
'use strict';

(function () {
    const transparentTile = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

    const state = {
        bridge: null,
        map: null,
        tiles: null,
        iconLimit: 500,
        mode: 'icons',          // 'icons': one default marker each; 'points': light canvas points
        points: { lat: [], lon: [], title: [] }, // every marker shown, in row order
        markerLayer: null,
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
        // Light points lie under the track line, so the line still shows where points crowd.
        map.createPane('points');
        map.getPane('points').style.zIndex = 390;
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

    function showTip(latlng, title) {
        const span = document.createElement('span');
        span.textContent = title;
        state.tip.setContent(span);
        state.tip.setLatLng(latlng);
        state.map.openTooltip(state.tip);
    }

    // Many markers as light points on one canvas, drawn in row order; the title of the point under the
    // mouse shows on hover (or tap).
    const PointsLayer = L.Layer.extend({
        options: { pane: 'points', radius: 4, padding: 0.3, tolerance: 3 },

        initialize: function (points) {
            this._points = points;
            this._x = new Float64Array(0);
            this._y = new Float64Array(0);
        },

        onAdd: function (map) {
            this._canvas = L.DomUtil.create('canvas', 'leaflet-zoom-animated');
            this.getPane().appendChild(this._canvas);
            map.on('moveend viewreset resize', this._redraw, this);
            map.on('zoomanim', this._animateZoom, this);
            map.on('mousemove', this._hover, this);
            map.on('click', this._hover, this);
            map.on('mouseout', this._hideTip, this);
            this._redraw();
        },

        onRemove: function (map) {
            map.off('moveend viewreset resize', this._redraw, this);
            map.off('zoomanim', this._animateZoom, this);
            map.off('mousemove', this._hover, this);
            map.off('click', this._hover, this);
            map.off('mouseout', this._hideTip, this);
            L.DomUtil.remove(this._canvas);
            this._hideTip();
        },

        pointsAdded: function () { this._redraw(); },

        _redraw: function () {
            const map = this._map;
            if (!map)
                return;
            const size = map.getSize();
            const pad = size.multiplyBy(this.options.padding).round();
            const min = map.containerPointToLayerPoint(pad.multiplyBy(-1)).round();
            const max = map.containerPointToLayerPoint(size.add(pad)).round();
            const width = max.x - min.x, height = max.y - min.y;
            const ratio = window.devicePixelRatio || 1;
            const canvas = this._canvas;
            canvas.width = Math.round(width * ratio);
            canvas.height = Math.round(height * ratio);
            canvas.style.width = width + 'px';
            canvas.style.height = height + 'px';
            L.DomUtil.setPosition(canvas, min);
            this._bounds = L.latLngBounds(map.layerPointToLatLng(min), map.layerPointToLatLng(max));

            // Layer pixel of every point at this zoom, for drawing and for finding the point under the mouse.
            const pts = this._points, n = pts.lat.length;
            if (this._x.length < n) {
                this._x = new Float64Array(n);
                this._y = new Float64Array(n);
            }
            const x = this._x, y = this._y;
            const origin = map.getPixelOrigin(), zoom = map.getZoom();
            const ctx = canvas.getContext('2d');
            ctx.setTransform(ratio, 0, 0, ratio, -min.x * ratio, -min.y * ratio);
            const r = this.options.radius;
            ctx.fillStyle = 'rgba(74, 163, 255, 0.9)';
            ctx.strokeStyle = '#08306b';
            ctx.lineWidth = 1;
            // Short paths: one path of many circles costs far more than many paths of a few.
            let inPath = 0;
            ctx.beginPath();
            for (let i = 0; i < n; i++) {
                const p = map.project([pts.lat[i], pts.lon[i]], zoom);
                x[i] = p.x - origin.x;
                y[i] = p.y - origin.y;
                if (x[i] < min.x - r || x[i] > max.x + r || y[i] < min.y - r || y[i] > max.y + r)
                    continue;
                ctx.moveTo(x[i] + r, y[i]);
                ctx.arc(x[i], y[i], r, 0, Math.PI * 2);
                if (++inPath === 64) {
                    ctx.fill();
                    ctx.stroke();
                    ctx.beginPath();
                    inPath = 0;
                }
            }
            ctx.fill();
            ctx.stroke();
        },

        _animateZoom: function (e) {
            const scale = this._map.getZoomScale(e.zoom);
            const offset = this._map._latLngBoundsToNewLayerBounds(this._bounds, e.zoom, e.center).min;
            L.DomUtil.setTransform(this._canvas, offset, scale);
        },

        _hover: function (e) {
            const lp = e.layerPoint, n = this._points.lat.length;
            const limit = (this.options.radius + this.options.tolerance) ** 2;
            let best = -1, bestD = limit;
            for (let i = n - 1; i >= 0; i--) {  // the last drawn lies on top
                const dx = this._x[i] - lp.x, dy = this._y[i] - lp.y;
                const d = dx * dx + dy * dy;
                if (d < bestD) {
                    bestD = d;
                    best = i;
                }
            }
            if (best < 0) {
                this._hideTip();
                return;
            }
            this._map.getContainer().style.cursor = 'pointer';
            showTip([this._points.lat[best], this._points.lon[best]], this._points.title[best]);
        },

        _hideTip: function () {
            if (this._map) {
                this._map.getContainer().style.cursor = '';
                this._map.closeTooltip(state.tip);
            }
        },
    });

    function iconMarker(i) {
        const p = state.points;
        return L.marker([p.lat[i], p.lon[i]], {
            title: p.title[i],
            alt: '',
            keyboard: false,
            draggable: false,
            interactive: true,
            zIndexOffset: 0,
            riseOnHover: false,
        });
    }

    function rebuildMarkers() {
        if (state.markerLayer)
            state.map.removeLayer(state.markerLayer);
        state.map.closeTooltip(state.tip);
        if (state.mode === 'points') {
            state.markerLayer = new PointsLayer(state.points);
        } else {
            state.markerLayer = L.layerGroup();
            for (let i = 0; i < state.points.lat.length; i++)
                state.markerLayer.addLayer(iconMarker(i));
        }
        state.markerLayer.addTo(state.map);
    }

    function applyMarkers(m) {
        const p = state.points;
        if (m.clear) {
            p.lat = [];
            p.lon = [];
            p.title = [];
        }
        const first = p.lat.length;
        for (let i = 0; i < m.lat.length; i++) {
            p.lat.push(clampLat(m.lat[i]));
            p.lon.push(m.lon[i]);
            p.title.push(m.title[i]);
        }
        const mode = p.lat.length > state.iconLimit ? 'points' : 'icons';
        if (m.clear || mode !== state.mode || !state.markerLayer) {
            state.mode = mode;
            rebuildMarkers();
        } else if (mode === 'points') {
            state.markerLayer.pointsAdded();
        } else {
            for (let i = first; i < p.lat.length; i++)
                state.markerLayer.addLayer(iconMarker(i));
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
            markers: state.points.lat.length,
            track: state.track ? state.track.getLatLngs().length : 0,
            mode: state.mode,
            note: state.noteText,
            tip: state.map.hasLayer(state.tip) ? state.tip.getElement().textContent : '',
            view: viewInfo(),
        };
    }

    function afterPaint(callback) {
        if (document.visibilityState === 'visible')
            requestAnimationFrame(function () { setTimeout(callback, 0); });
        else
            setTimeout(callback, 0);
    }

    function apply(text) {
        let message;
        try {
            message = JSON.parse(text);
        } catch (e) {
            console.error('map update unreadable: ' + e);
            return;
        }
        try {
            if (message.init) {
                state.iconLimit = message.init.iconLimit;
                if (!state.map)
                    createMap(message.init);
                else
                    setTiles(message.init.tiles);
            }
            // The view first, so that new layers are drawn once, where they end up.
            if (message.view)
                applyView(message.view);
            if (message.markers)
                applyMarkers(message.markers);
            if (message.track)
                applyTrack(message.track);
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
        const p = state.points;
        detail.points = p.lat.map(function (lat, i) { return [lat, p.lon[i], p.title[i]]; });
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
