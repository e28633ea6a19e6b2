// The map page's track: the line with its arrow heads, and the flags at its start and end.
'use strict';

(function (ns) {
    const { state, CanvasLayer, projectAtZoom0, arrayOf } = ns;

    // The track line, thinned to the pixels of the zoom drawn: a point less than a pixel from the last one
    // drawn is passed over, and a stretch that lies wholly beyond one side of the canvas is not drawn. It
    // is stroked in pieces of strokePiece stretches: one path of many long stretches that cross each other
    // takes the browser's software renderer minutes, and as the line is opaque (its canvas carries the
    // opacity) the pieces look exactly like one path.
    const TrackLayer = CanvasLayer.extend({
        options: { pane: 'overlayPane', weight: 5, color: '#ff7a1a', opacity: 0.85, arrowSpacing: 150,
                   arrowGap: 12, maxArrows: 4000, strokePiece: 512 },

        initialize: function (options) {
            L.setOptions(this, options);
            this._lat = new Float64Array(0);
            this._lon = new Float64Array(0);
            this._u = new Float64Array(0);
            this._v = new Float64Array(0);
            this._projected = false;
            this._arrows = 0;
            this._arrowLayer = new ArrowLayer();
        },

        onAdd: function (map) {
            this._arrowLayer.addTo(map);
            CanvasLayer.prototype.onAdd.call(this, map);
            // The opacity of the whole line, so that where it crosses itself it is not darker.
            this._canvas.style.opacity = this.options.opacity;
        },

        setPath: function (lat, lon) {
            this._lat = lat;
            this._lon = lon;
            this._projected = false;
            this._redraw();
        },

        length: function () { return this._lat.length; },
        // The arrow heads drawn, where they are on the page.
        arrowPoints: function () {
            const a = this._arrowLayer._arrows, map = this._map, out = [];
            for (let k = 0; k < a.length; k += 4) {
                const at = map.layerPointToContainerPoint([a[k], a[k + 1]]);
                out.push([at.x, at.y]);
            }
            return out;
        },
        path: function () {
            const lon = this._lon;
            return Array.from(this._lat, function (lat, i) { return [lat, lon[i]]; });
        },

        _draw: function (ctx, min, max, scale, origin) {
            const n = this._lat.length;
            if (!this._projected) {
                this._u = new Float64Array(n);
                this._v = new Float64Array(n);
                projectAtZoom0(this._map, this._lat, this._lon, 0, n, this._u, this._v);
                this._projected = true;
            }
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
            // Arrow heads show the direction of travel, at least arrowSpacing pixels of drawn line apart.
            // One stands in the middle of a stretch between two positions at least arrowGap pixels
            // apart; where the positions crowd closer there is none, as it would only crowd them more.
            const spacing = this.options.arrowSpacing, gap = this.options.arrowGap, arrows = [];
            let sinceArrow = 0;  // pixels of line drawn since the last arrow (or the start)
            const addArrow = function (ax, ay, bx, by) {
                const dx = bx - ax, dy = by - ay, len = Math.sqrt(dx * dx + dy * dy);
                if (len >= gap && sinceArrow + len / 2 >= spacing) {
                    const x = ax + dx / 2, y = ay + dy / 2;
                    if (x >= min.x && x <= max.x && y >= min.y && y <= max.y) {
                        arrows.push(x, y, dx / len, dy / len);
                        sinceArrow = len / 2;
                        return;
                    }
                }
                sinceArrow += len;
            };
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
                if (arrows.length < 4 * this.options.maxArrows)
                    addArrow(px, py, x, y);
                px = lastX = x;
                py = lastY = y;
                pside = s;
                drawnTo = true;
            }
            ctx.stroke();
            this._arrows = arrows.length / 4;
            this._arrowLayer.setArrows(arrows);
        },
    });

    // The track's arrow heads, on a canvas of their own between the line and coloured light points: the
    // track draws them, as it finds where they go. They are dark with a light edge, a colour no scale
    // uses, so that they never read as a value.
    const ArrowLayer = CanvasLayer.extend({
        options: { pane: 'arrows', fill: '#1b1f24', edge: 'rgba(255, 255, 255, 0.9)' },

        initialize: function () {
            this._arrows = [];
        },

        onAdd: function (map) {
            CanvasLayer.prototype.onAdd.call(this, map);
            this._canvas.style.pointerEvents = 'none';
        },

        setArrows: function (arrows) {
            this._arrows = arrows;
            this._redraw();
        },

        _draw: function (ctx) {
            const arrows = this._arrows;
            ctx.beginPath();
            for (let k = 0; k < arrows.length; k += 4) {
                const x = arrows[k], y = arrows[k + 1], dx = arrows[k + 2], dy = arrows[k + 3];
                ctx.moveTo(x + 5 * dx, y + 5 * dy);
                ctx.lineTo(x - 4 * dx - 4.5 * dy, y - 4 * dy + 4.5 * dx);
                ctx.lineTo(x - 1.5 * dx, y - 1.5 * dy);
                ctx.lineTo(x - 4 * dx + 4.5 * dy, y - 4 * dy - 4.5 * dx);
                ctx.closePath();
            }
            ctx.lineJoin = 'round';
            ctx.lineWidth = 1.5;
            ctx.strokeStyle = this.options.edge;
            ctx.stroke();
            ctx.fillStyle = this.options.fill;
            ctx.fill();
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
