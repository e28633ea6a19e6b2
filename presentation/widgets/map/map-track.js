// The map page's track: the line with its arrow heads, and the flags at its start and end.
'use strict';

(function (ns) {
    const { state, CanvasLayer, projectAtZoom0, arrayOf } = ns;

    // The track line, thinned to the pixels of the zoom drawn: a point less than a pixel from the last one
    // drawn is passed over, and a stretch that lies wholly beyond one side of the part drawn is not drawn.
    // It is stroked in pieces of strokePiece stretches: one path of many long stretches that cross each
    // other takes the browser's software renderer minutes, and as the line is opaque (its canvas carries
    // the opacity) the pieces look exactly like one path.
    const TrackLayer = CanvasLayer.extend({
        options: { pane: 'overlayPane', weight: 5, color: '#ff7a1a', opacity: 0.85, arrowSpacing: 150,
                   arrowGap: 12, maxArrows: 4000, strokePiece: 512, partial: true },

        initialize: function (options) {
            L.setOptions(this, options);
            this._lat = new Float64Array(0);
            this._lon = new Float64Array(0);
            this._u = new Float64Array(0);
            this._v = new Float64Array(0);
            this._projected = false;
            this._arrowCache = null;  // the arrow heads of the whole track at one zoom
            this._arrows = 0;
            this._arrowLayer = new ArrowLayer(this);
        },

        onAdd: function (map) {
            this._arrowLayer.addTo(map);
            CanvasLayer.prototype.onAdd.call(this, map);
            // The opacity of the whole line, so that where it crosses itself it is not darker.
            this._canvas.style.opacity = this.options.opacity;
        },

        onRemove: function (map) {
            map.removeLayer(this._arrowLayer);
            CanvasLayer.prototype.onRemove.call(this, map);
        },

        setPath: function (lat, lon) {
            this._lat = lat;
            this._lon = lon;
            this._projected = false;
            this._arrowCache = null;
            this._redraw();
            this._arrowLayer._redraw();
        },

        length: function () { return this._lat.length; },
        // The arrow heads drawn, where they are on the page.
        arrowPoints: function () {
            const a = this._arrowLayer._onCanvas, map = this._map, origin = map.getPixelOrigin(), out = [];
            for (let k = 0; k < a.length; k += 2) {
                const at = map.layerPointToContainerPoint([a[k] - origin.x, a[k + 1] - origin.y]);
                out.push([at.x, at.y]);
            }
            return out;
        },
        path: function () {
            const lon = this._lon;
            return Array.from(this._lat, function (lat, i) { return [lat, lon[i]]; });
        },

        _project: function () {
            if (this._projected)
                return;
            const n = this._lat.length;
            this._u = new Float64Array(n);
            this._v = new Float64Array(n);
            projectAtZoom0(this._map, this._lat, this._lon, 0, n, this._u, this._v);
            this._projected = true;
        },

        // The arrow heads of the whole track at a scale, as [x, y, dx, dy] in world pixels: they show the
        // direction of travel, at least arrowSpacing pixels of line apart. One stands in the middle of a
        // stretch between two positions at least arrowGap pixels apart; where the positions crowd closer
        // there is none, as it would only crowd them more. Found once per zoom, so that a pan keeps them
        // where they are.
        arrowsAt: function (scale) {
            if (this._arrowCache && this._arrowCache.scale === scale)
                return this._arrowCache.arrows;
            this._project();
            const u = this._u, v = this._v, n = u.length;
            const spacing = this.options.arrowSpacing, gap = this.options.arrowGap, arrows = [];
            let sinceArrow = 0;  // pixels of line since the last arrow (or the start)
            let px = n > 0 ? u[0] * scale : 0, py = n > 0 ? v[0] * scale : 0;
            for (let i = 1; i < n; i++) {
                const x = u[i] * scale, y = v[i] * scale;
                const dx = x - px, dy = y - py;
                if (Math.abs(dx) < 1 && Math.abs(dy) < 1 && i < n - 1)
                    continue;
                const len = Math.sqrt(dx * dx + dy * dy);
                if (len >= gap && sinceArrow + len / 2 >= spacing) {
                    arrows.push(px + dx / 2, py + dy / 2, dx / len, dy / len);
                    sinceArrow = len / 2;
                } else {
                    sinceArrow += len;
                }
                px = x;
                py = y;
            }
            this._arrowCache = { scale: scale, arrows: Float64Array.from(arrows) };
            return this._arrowCache.arrows;
        },

        _draw: function (ctx, min, max, scale, origin) {
            this._project();
            const n = this._lat.length;
            if (n === 0)
                return;
            const u = this._u, v = this._v, w = this.options.weight;
            const left = min.x - w, right = max.x + w, top = min.y - w, bottom = max.y + w;
            const side = function (x, y) {
                return (x < left ? 1 : 0) | (x > right ? 2 : 0) | (y < top ? 4 : 0) | (y > bottom ? 8 : 0);
            };
            ctx.lineWidth = w;
            ctx.strokeStyle = this.options.color;
            ctx.lineJoin = 'round';
            ctx.lineCap = 'round';
            ctx.beginPath();
            let px = u[0] * scale - origin.x, py = v[0] * scale - origin.y, pside = side(px, py);
            let lastX = px, lastY = py, drawnTo = true;  // whether the path has reached (px, py)
            ctx.moveTo(px, py);
            ctx.lineTo(px, py);  // a single point still shows as a dot
            let inPiece = 0;
            for (let i = 1; i < n; i++) {
                const x = u[i] * scale - origin.x, y = v[i] * scale - origin.y, s = side(x, y);
                if ((s & pside) !== 0) {  // both ends beyond the same side: nothing of it shows
                    px = x;
                    py = y;
                    pside = s;
                    drawnTo = false;
                    continue;
                }
                if (drawnTo && Math.abs(x - lastX) < 1 && Math.abs(y - lastY) < 1 && i < n - 1)
                    continue;
                if (++inPiece === this.options.strokePiece) {
                    ctx.stroke();
                    ctx.beginPath();
                    ctx.moveTo(px, py);
                    inPiece = 0;
                } else if (!drawnTo) {
                    ctx.moveTo(px, py);
                }
                ctx.lineTo(x, y);
                px = lastX = x;
                py = lastY = y;
                pside = s;
                drawnTo = true;
            }
            ctx.stroke();
        },
    });

    // The track's arrow heads, on a canvas of their own between the line and coloured light points. They
    // are dark with a light edge, a colour no scale uses, so that they never read as a value.
    const ArrowLayer = CanvasLayer.extend({
        options: { pane: 'arrows', fill: '#1b1f24', edge: 'rgba(255, 255, 255, 0.9)', partial: true },

        initialize: function (track) {
            this._track = track;
            this._onCanvas = [];  // x, y of each arrow head drawn, in world pixels
        },

        onAdd: function (map) {
            CanvasLayer.prototype.onAdd.call(this, map);
            this._canvas.style.pointerEvents = 'none';
        },

        _draw: function (ctx, min, max, scale, origin, frame) {
            const track = this._track, arrows = track.arrowsAt(scale), limit = track.options.maxArrows;
            // The heads on the canvas, in world pixels: those kept from before a pan, then those of the
            // part drawn now (at most limit in all).
            const whole = min.x === frame.min.x && min.y === frame.min.y && max.x === frame.max.x && max.y === frame.max.y;
            const ox = origin.x, oy = origin.y, kept = [];
            if (!whole) {
                for (let k = 0; k < this._onCanvas.length; k += 2) {
                    const x = this._onCanvas[k] - ox, y = this._onCanvas[k + 1] - oy;
                    if (x >= frame.min.x && x <= frame.max.x && y >= frame.min.y && y <= frame.max.y)
                        kept.push(this._onCanvas[k], this._onCanvas[k + 1]);
                }
            }
            ctx.beginPath();
            for (let k = 0; k < arrows.length && kept.length < 2 * limit; k += 4) {
                const x = arrows[k] - ox, y = arrows[k + 1] - oy;
                if (x < min.x - 8 || x > max.x + 8 || y < min.y - 8 || y > max.y + 8)
                    continue;  // not even its edge is in the part drawn
                const dx = arrows[k + 2], dy = arrows[k + 3];
                ctx.moveTo(x + 5 * dx, y + 5 * dy);
                ctx.lineTo(x - 4 * dx - 4.5 * dy, y - 4 * dy + 4.5 * dx);
                ctx.lineTo(x - 1.5 * dx, y - 1.5 * dy);
                ctx.lineTo(x - 4 * dx + 4.5 * dy, y - 4 * dy - 4.5 * dx);
                ctx.closePath();
                if (x >= min.x && x <= max.x && y >= min.y && y <= max.y)
                    kept.push(arrows[k], arrows[k + 1]);
            }
            ctx.lineJoin = 'round';
            ctx.lineWidth = 1.5;
            ctx.strokeStyle = this.options.edge;
            ctx.stroke();
            ctx.fillStyle = this.options.fill;
            ctx.fill();
            this._onCanvas = kept;
            track._arrows = kept.length / 2;
        },
    });

    // The start and end of the track: a flag standing beside the position (so the position itself stays
    // visible); the start's is green with an "S", the end's chequered, told apart by pattern too. The
    // flags wave away from each other: the western one to the left, the eastern one to the right (the
    // end's to the left where both stand on one place), so that on a round trip both show.
    function flagIcon(end, left) {
        let body;
        if (end) {
            body = '<rect x="3" y="1" width="20" height="15" fill="#ffffff"/>';
            for (let r = 0; r < 3; r++)
                for (let c = 0; c < 4; c++)
                    if ((r + c) % 2 === 0)
                        body += '<rect x="' + (3 + 5 * c) + '" y="' + (1 + 5 * r) + '" width="5" height="5" fill="#111111"/>';
            body += '<rect x="3" y="1" width="20" height="15" fill="none" stroke="#111111" stroke-width="1"/>';
        } else {
            body = '<rect x="3" y="1" width="20" height="15" fill="#1a9850" stroke="#0b3d20" stroke-width="1"/>';
        }
        // A flag waving left is the right one mirrored; its letter is not.
        const letter = end ? '' : '<text x="' + (left ? 11 : 13) + '" y="13" text-anchor="middle" ' +
            'font-family="sans-serif" font-weight="bold" font-size="12" fill="#ffffff">S</text>';
        const mirror = left ? ' transform="matrix(-1 0 0 1 24 0)"' : '';
        return L.divIcon({
            className: 'track-flag',
            iconSize: [24, 32],
            iconAnchor: left ? [26, 32] : [-2, 32],
            html: '<svg width="24" height="32" viewBox="0 0 24 32"><g class="flag-cloth"' + mirror + '>' +
                '<rect x="0" y="0" width="3" height="32" fill="#3a3a3a"/>' + body + '</g>' + letter + '</svg>',
        });
    }

    function setFlags(lat, lon) {
        for (const key of ['start', 'end']) {
            if (state.flags[key])
                state.map.removeLayer(state.flags[key]);
            state.flags[key] = null;
        }
        const n = lat.length;
        const flag = function (i, end, left) {
            return L.marker([lat[i], lon[i]], { icon: flagIcon(end, left), interactive: false, keyboard: false,
                                                pane: 'flags' })
                .addTo(state.map);
        };
        const startLeft = n >= 2 && lon[0] < lon[n - 1];
        if (n >= 1)
            state.flags.start = flag(0, false, startLeft);
        if (n >= 2)
            state.flags.end = flag(n - 1, true, !startLeft);
    }

    function applyTrack(t, blocks) {
        if (!state.track)
            state.track = new TrackLayer({ weight: t.width }).addTo(state.map);
        state.track.options.weight = t.width;
        const lat = arrayOf(blocks, t, Float64Array, t.lat), lon = arrayOf(blocks, t, Float64Array, t.lon);
        state.track.setPath(lat, lon);
        setFlags(lat, lon);
    }

    Object.assign(ns, { setFlags, applyTrack });
})(window.brimfoldMap);
