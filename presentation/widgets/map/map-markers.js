// The map page's markers: icons while they are few, light points on a canvas when many; their
// colouring and its legend; the rings of the selected points.
'use strict';

(function (ns) {
    const {
        state, emptyPoints, colourOf, showTip, pointTipOffset, iconTipOffset, titleOf, pointClicked, arrayOf,
        joined, CanvasLayer, projectAtZoom0, makeStamp, paintStamp, UnderPainter,
    } = ns;

    // The colouring's legend: the column, the scale from its minimum to its maximum, and the grey of a
    // point without a value.
    const Legend = L.Control.extend({
        options: { position: 'topright' },
        onAdd: function () {
            const box = L.DomUtil.create('div', 'map-legend');
            box.hidden = true;
            this._title = L.DomUtil.create('div', 'map-legend-title', box);
            this._bar = L.DomUtil.create('div', 'map-legend-bar', box);
            const ends = L.DomUtil.create('div', 'map-legend-ends', box);
            this._min = L.DomUtil.create('span', '', ends);
            this._max = L.DomUtil.create('span', '', ends);
            const none = L.DomUtil.create('div', 'map-legend-none', box);
            this._swatch = L.DomUtil.create('span', 'map-legend-swatch', none);
            L.DomUtil.create('span', '', none).textContent = 'no value';
            L.DomEvent.disableClickPropagation(box);
            this._box = box;
            return box;
        },
        show: function (c) {
            this._box.hidden = !c.active;
            if (!c.active)
                return;
            this._title.textContent = c.column;
            this._min.textContent = c.min;
            this._max.textContent = c.max;
            const stops = [];
            for (let k = 0; k <= 8; k++)
                stops.push(c.palette[Math.round(k * (c.palette.length - 1) / 8)]);
            this._bar.style.background = 'linear-gradient(to right, ' + stops.join(', ') + ')';
            this._swatch.style.background = c.missing;
        },
        shown: function () {
            return this._box.hidden ? {} :
                { column: this._title.textContent, min: this._min.textContent, max: this._max.textContent };
        },
    });

    // Many markers as light points, drawn in row order; the title of the point under the mouse shows on
    // hover (or tap).
    const PointsLayer = CanvasLayer.extend({
        options: { pane: 'points', radius: 4, tolerance: 3, partial: true },

        initialize: function (points) {
            this._points = points;
            this._u = new Float64Array(0);
            this._v = new Float64Array(0);
            this._projected = 0;
            this._x = new Float64Array(0);  // layer pixels at the zoom drawn last
            this._y = new Float64Array(0);
            this._placed = null;            // the scale and origin of those
            this._stamps = [];
        },

        // The colouring changed: the stamps are made anew.
        recoloured: function () {
            this._stamps = [];
            this._redraw();
        },

        onAdd: function (map) {
            map.on('mousemove', this._hover, this);
            map.on('click', this._hover, this);
            map.on('mouseout', this._hideTip, this);
            CanvasLayer.prototype.onAdd.call(this, map);
        },

        onRemove: function (map) {
            map.off('mousemove', this._hover, this);
            map.off('click', this._hover, this);
            map.off('mouseout', this._hideTip, this);
            CanvasLayer.prototype.onRemove.call(this, map);
            this._hideTip();
        },

        pointsAdded: function () { this._redraw(); },

        _draw: function (ctx, min, max, scale, origin, frame) {
            const pts = this._points, n = pts.lat.length;
            if (this._u.length < n) {  // points are only ever appended
                const size = Math.max(n, 2 * this._u.length);
                const grow = function (a) { const b = new Float64Array(size); b.set(a); return b; };
                this._u = grow(this._u);
                this._v = grow(this._v);
                this._x = new Float64Array(size);
                this._y = new Float64Array(size);
                this._placed = null;
            }
            if (this._projected < n) {
                projectAtZoom0(this._map, pts.lat, pts.lon, this._projected, n, this._u, this._v);
                this._projected = n;
                this._placed = null;
            }
            const x = this._x, y = this._y, u = this._u, v = this._v;
            // Every point's layer pixel is kept, for finding the point under the mouse; a pan keeps them.
            const placed = this._placed;
            if (!placed || placed.scale !== scale || placed.x !== origin.x || placed.y !== origin.y || placed.n !== n) {
                for (let i = 0; i < n; i++) {
                    x[i] = u[i] * scale - origin.x;
                    y[i] = v[i] * scale - origin.y;
                }
                this._placed = { scale: scale, x: origin.x, y: origin.y, n: n };
            }
            // The points are painted pixel by pixel into one image of the part drawn, from the last to the
            // first: a canvas path of many thousand circles takes the browser far longer to draw, and a point
            // wholly behind those drawn after it costs nothing.
            const ratio = frame.ratio, cw = Math.round((max.x - min.x) * ratio), ch = Math.round((max.y - min.y) * ratio);
            if (cw <= 0 || ch <= 0 || n === 0)
                return;
            const painter = new UnderPainter(cw, ch);
            const coloured = state.colour.active, steps = pts.step;
            const first = this._stamp(-1, ratio);
            const half = first.half, size = first.size;
            const mx = min.x, my = min.y;
            for (let i = n - 1; i >= 0; i--) {
                const cx = Math.round((x[i] - mx) * ratio), cy = Math.round((y[i] - my) * ratio);
                const left = cx - half, top = cy - half;
                if (left >= cw || top >= ch || left + size <= 0 || top + size <= 0 || painter.hidden(left, top, size))
                    continue;
                // The stamp of the point's colour: 0 plain, 1 grey (no value), 2 + step along the scale.
                const key = !coloured ? 0 : steps[i] >= 0 ? 2 + steps[i] : 1;
                painter.paint(key === 0 ? first : this._stamp(key, ratio), left, top);
            }
            ctx.putImageData(painter.image, Math.round((min.x - frame.min.x) * ratio),
                             Math.round((min.y - frame.min.y) * ratio));
        },

        // The look of one point, in pixels at the given pixel ratio: key 0 (or -1) the plain point, 1 the
        // grey of a missing value, 2 + step a step along the colour scale.
        _stamp: function (key, ratio) {
            key = Math.max(0, key);
            if (this._stamps[key] && this._stamps[key].ratio === ratio)
                return this._stamps[key];
            const radius = this.options.radius;
            const fill = key === 0 ? 'rgb(74, 163, 255)' : key === 1 ? state.colour.missing : state.colour.palette[key - 2];
            const stroke = key === 0 ? '#08306b' : 'rgba(0, 0, 0, 0.6)';
            const stamp = makeStamp(2 * radius + 2, ratio, function (ctx) {
                ctx.beginPath();
                ctx.arc(0, 0, radius, 0, Math.PI * 2);
                ctx.fillStyle = fill;
                ctx.fill();
                ctx.strokeStyle = stroke;
                ctx.lineWidth = 1;
                ctx.stroke();
            });
            this._stamps[key] = stamp;
            return stamp;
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
            // A click closes the tip (Leaflet's way on a touch screen): it is shown again.
            if (best !== state.hoverIndex || e.type === 'click') {
                state.hoverIndex = best;
                const pts = this._points;
                titleOf(best, function (title) {
                    if (state.hoverIndex === best && state.points === pts)
                        showTip([pts.lat[best], pts.lon[best]], title, pointTipOffset);
                });
            }
            if (e.type === 'click')
                pointClicked(best);
        },

        _hideTip: function () {
            state.hoverIndex = -1;
            if (this._map) {
                this._map.getContainer().style.cursor = '';
                this._map.closeTooltip(state.tip);
            }
        },
    });

    // A marker icon in a colour of the scale: a pin of the default icon's size and anchor.
    function colouredIcon(colour) {
        return L.divIcon({
            className: 'colour-pin',
            iconSize: [25, 41],
            iconAnchor: [12, 41],
            html: '<svg width="25" height="41" viewBox="0 0 25 41"><path d="M12.5 1C6.2 1 1 6.1 1 12.4c0 8.6 ' +
                '11.5 27.6 11.5 27.6S24 21 24 12.4C24 6.1 18.8 1 12.5 1z" fill="' + colour + '" stroke="#1b1f24" ' +
                'stroke-width="1.5"/><circle cx="12.5" cy="12.5" r="4.2" fill="#ffffff"/></svg>',
        });
    }

    function iconFor(i) {
        const colour = colourOf(i);
        return colour === null ? new L.Icon.Default() : colouredIcon(colour);
    }

    function iconMarker(i) {
        const p = state.points;
        const marker = L.marker([p.lat[i], p.lon[i]], {
            icon: iconFor(i),
            alt: '',
            keyboard: false,
            draggable: false,
            interactive: true,
            zIndexOffset: 0,
            riseOnHover: false,
        });
        marker.hoverTitle = p.title[i];
        const show = function () { showTip(marker.getLatLng(), marker.hoverTitle, iconTipOffset); };
        marker.on('mouseover click', show);
        marker.on('click', function () { pointClicked(i); });
        marker.on('mouseout', function () { state.map.closeTooltip(state.tip); });
        return marker;
    }

    function rebuildMarkers() {
        if (state.markerLayer)
            state.map.removeLayer(state.markerLayer);
        state.map.closeTooltip(state.tip);
        state.icons = [];
        if (state.mode === 'points') {
            state.markerLayer = new PointsLayer(state.points);
        } else {
            state.markerLayer = L.layerGroup();
            for (let i = 0; i < state.points.lat.length; i++)
                addIcon(i);
        }
        state.markerLayer.addTo(state.map);
        raiseHighlighted([]);
    }

    function addIcon(i) {
        const marker = iconMarker(i);
        state.icons.push(marker);
        state.markerLayer.addLayer(marker);
    }

    function applyMarkers(m, blocks) {
        const lat = arrayOf(blocks, m, Float64Array, m.lat), lon = arrayOf(blocks, m, Float64Array, m.lon);
        const row = arrayOf(blocks, m, Int32Array, m.row);
        let p = state.points;
        const first = m.clear ? 0 : p.lat.length;
        if (m.clear) {
            p = state.points = emptyPoints();
            p.step = state.colourSteps;
            p.lat = lat;
            p.lon = lon;
            p.row = row;
        } else {
            p.lat = joined(Float64Array, p.lat, lat);
            p.lon = joined(Float64Array, p.lon, lon);
            p.row = joined(Int32Array, p.row, row);
        }
        p.generation = m.generation;
        p.title = m.title && p.title.length === first ? p.title.concat(m.title) : [];
        const mode = p.lat.length > state.iconLimit ? 'points' : 'icons';
        if (m.clear || mode !== state.mode || !state.markerLayer) {
            state.mode = mode;
            rebuildMarkers();
        } else if (mode === 'points') {
            state.markerLayer.pointsAdded();
        } else {
            for (let i = first; i < p.lat.length; i++)
                addIcon(i);
        }
    }

    // A new colouring (or none). The markers are drawn anew unless a marker update follows, which does.
    function applyColour(c, blocks, redraw) {
        state.colour = c.column === '' ? { active: false, column: '', min: '', max: '', palette: [], missing: '#a0a0a0' } : {
            active: true, column: c.column, min: c.min, max: c.max, palette: c.palette, missing: c.missing,
        };
        state.colourSteps = c.column === '' ? null : arrayOf(blocks, c, Int16Array, c.steps);
        state.points.step = state.colourSteps;
        state.legend.show(state.colour);
        // Coloured light points lie over the track line, which would hide their colours.
        state.map.getPane('points').style.zIndex = state.colour.active ? 410 : 390;
        if (!redraw || !state.markerLayer)
            return;
        if (state.mode === 'points')
            state.markerLayer.recoloured();
        else
            state.icons.forEach(function (marker, i) { marker.setIcon(iconFor(i)); });
        if (state.highlight.layer)
            state.highlight.layer.redraw();
    }

    // The rings of the selected points, drawn above every marker: the point once more in its colour,
    // inside a white ring with a dark edge.
    const HighlightLayer = CanvasLayer.extend({
        options: { pane: 'highlight', padding: 0.1 },

        onAdd: function (map) {
            CanvasLayer.prototype.onAdd.call(this, map);
            this._canvas.style.pointerEvents = 'none';
        },

        redraw: function () { this._redraw(); },

        _draw: function (ctx, min, max, scale, origin) {
            const index = state.highlight.index, p = state.points, map = this._map;
            const points = state.mode === 'points';
            // The light points' own projection, where they have one.
            const projected = points ? state.markerLayer._projected : 0;
            const u = points ? state.markerLayer._u : null, v = points ? state.markerLayer._v : null;
            const canvas = ctx.canvas, cw = canvas.width, ch = canvas.height;
            if (index.length === 0)
                return;
            // Painted pixel by pixel into one image, as the light points are: thousands of stroked
            // circles would take the browser far longer.
            if (!this._image || this._image.width !== cw || this._image.height !== ch)
                this._image = ctx.createImageData(cw, ch);
            else
                this._image.data.fill(0);
            const image = this._image.data, pixels = new Uint32Array(image.buffer);
            const ratio = cw / (max.x - min.x);
            // A ring within a cell of a few pixels of one drawn before would look the same: left out.
            const cell = Math.max(1, Math.round(3 * ratio)), cols = Math.ceil(cw / cell) + 2;
            const taken = new Uint8Array(cols * (Math.ceil(ch / cell) + 2));
            for (let k = 0; k < index.length; k++) {
                const i = index[k];
                if (i >= p.lat.length)
                    continue;
                const at = i < projected ? { x: u[i] * scale - origin.x, y: v[i] * scale - origin.y } :
                    map.latLngToLayerPoint([p.lat[i], p.lon[i]]);
                // An icon shows its own colour above its ring; a light point is drawn again inside it.
                const stamp = this._stamp(points ? colourOf(i) || 'rgb(74, 163, 255)' : '', ratio);
                const cx = Math.round((at.x - min.x) * ratio), cy = Math.round((at.y - min.y) * ratio);
                const left = cx - stamp.half, top = cy - stamp.half;
                if (left >= cw || top >= ch || left + stamp.size <= 0 || top + stamp.size <= 0)
                    continue;
                if (cx >= 0 && cx < cw && cy >= 0 && cy < ch) {
                    const c = (Math.floor(cy / cell) + 1) * cols + Math.floor(cx / cell) + 1;
                    if (taken[c] !== 0)
                        continue;
                    taken[c] = 1;
                }
                paintStamp(image, pixels, cw, ch, stamp, left, top);
            }
            ctx.putImageData(this._image, 0, 0);
        },

        // A ring, with the point inside in the given colour unless that is empty.
        _stamp: function (fill, ratio) {
            this._stamps = this._stamps && this._stamps.ratio === ratio ? this._stamps : { ratio: ratio };
            if (!this._stamps[fill]) {
                this._stamps[fill] = makeStamp(24, ratio, function (ctx) {
                    const ring = function (width, colour) {
                        ctx.beginPath();
                        ctx.arc(0, 0, 9, 0, Math.PI * 2);
                        ctx.lineWidth = width;
                        ctx.strokeStyle = colour;
                        ctx.stroke();
                    };
                    ring(5, '#111111');
                    ring(2.5, '#ffffff');
                    if (fill === '')
                        return;
                    ctx.beginPath();
                    ctx.arc(0, 0, 5, 0, Math.PI * 2);
                    ctx.fillStyle = fill;
                    ctx.fill();
                    ctx.lineWidth = 1;
                    ctx.strokeStyle = 'rgba(0, 0, 0, 0.7)';
                    ctx.stroke();
                });
            }
            return this._stamps[fill];
        },
    });

    // Icons of ringed points stand in front of the others.
    function raiseHighlighted(before) {
        if (state.mode !== 'icons')
            return;
        before.forEach(function (i) { if (state.icons[i]) state.icons[i].setZIndexOffset(0); });
        state.highlight.index.forEach(function (i) { if (state.icons[i]) state.icons[i].setZIndexOffset(1000); });
    }

    // Rings the points of the selected rows; with focus, brings them into view when none is in it: a pan
    // when they fit at the present zoom, else a zoom to them all.
    function applyHighlight(h) {
        const started = performance.now();
        const before = state.highlight.index, p = state.points;
        state.highlight.index = h.index;
        if (!state.highlight.layer)
            state.highlight.layer = new HighlightLayer().addTo(state.map);
        if (h.focus && h.index.length > 0) {
            const view = state.map.getBounds();
            let inView = false;
            const bounds = L.latLngBounds([]);
            for (let k = 0; k < h.index.length && !inView; k++) {
                const at = L.latLng(p.lat[h.index[k]], p.lon[h.index[k]]);
                inView = view.contains(at);
                bounds.extend(at);
            }
            if (!inView) {
                if (state.map.getBoundsZoom(bounds, false, L.point(48, 48)) >= state.map.getZoom())
                    state.map.panTo(bounds.getCenter(), { animate: false });
                else
                    state.map.fitBounds(bounds, { animate: false, padding: [24, 24], maxZoom: 18 });
            }
        }
        raiseHighlighted(before);
        state.highlight.layer.redraw();
        state.highlight.ms = performance.now() - started;
    }

    Object.assign(ns, { Legend, rebuildMarkers, applyMarkers, applyColour, applyHighlight });
})(window.brimfoldMap);
