// The map page: renders what the program sends over the web channel and reports back what it shows.
// Every text that comes from a reply is set as text (textContent), never as markup. Marker titles show
// in the page's own tooltip, never in a title attribute: the browser hands those to the program's
// window, whose tooltips take a text that looks like markup for markup.
'use strict';

(function () {
    const transparentTile = 'data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7';

    const state = {
        bridge: null,
        map: null,
        tiles: null,
        iconLimit: 500,
        mode: 'icons',          // 'icons': one default marker each; 'points': light canvas points
        // Every marker shown, in row order: positions and rows as typed arrays from the program's block,
        // the titles only while few enough for icons (a light point's title is asked for when shown).
        points: emptyPoints(),
        markerLayer: null,
        icons: [],              // in 'icons' mode: the marker of each point
        // The colouring: each point's step along the palette (-1: no value) when active.
        colour: { active: false, column: '', min: '', max: '', palette: [], missing: '#a0a0a0' },
        highlight: { index: [], layer: null, ms: 0 },
        flags: { start: null, end: null },
        legend: null,
        track: null,
        tip: null,
        seq: 0,
        tileLoads: 0,
        tileErrors: 0,
        tileNote: '',   // about the background map
        replyNote: '',  // about the reply shown, from the program
        drawNote: '',   // while a new reply's positions are on their way
        noteText: '',
        hoverIndex: -1, // the light point whose title is shown, or asked for
    };

    function emptyPoints() {
        return { lat: new Float64Array(0), lon: new Float64Array(0), row: new Int32Array(0), step: null,
                 title: [], generation: -1 };
    }

    function clampLat(lat) { return Math.max(-90, Math.min(90, lat)); }

    function showNotes() {
        const note = document.getElementById('note');
        const text = [state.replyNote, state.drawNote, state.tileNote].filter(function (t) { return t !== ''; }).join('\n');
        state.noteText = text;
        note.textContent = text;
        note.hidden = text === '';
    }

    function setTileNote(text) {
        state.tileNote = text;
        showNotes();
    }

    function setReplyNote(text) {
        state.replyNote = text;
        showNotes();
    }

    function escapeText(text) {
        const span = document.createElement('span');
        span.textContent = text;
        return span.innerHTML;
    }

    // The colour a point is drawn in: null when the points are not coloured.
    function colourOf(i) {
        const c = state.colour;
        if (!c.active)
            return null;
        const step = state.points.step ? state.points.step[i] : -1;
        return step >= 0 && step < c.palette.length ? c.palette[step] : c.missing;
    }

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

    // The tip stands this far above a light point, and above the top of a default icon.
    const pointTipOffset = [0, -6], iconTipOffset = [0, -38];

    function showTip(latlng, title, offset) {
        const span = document.createElement('span');
        span.textContent = title;
        state.tip.options.offset = L.point(offset);
        state.tip.setContent(span);
        state.tip.setLatLng(latlng);
        state.map.openTooltip(state.tip);
    }

    // A layer drawn on one canvas of its own that covers the view and a margin around it. Positions are
    // projected once, at zoom 0; a redraw after a pan or zoom then only scales and shifts them.
    const CanvasLayer = L.Layer.extend({
        options: { padding: 0.1 },

        onAdd: function (map) {
            this._canvas = L.DomUtil.create('canvas', 'leaflet-zoom-animated');
            this.getPane().appendChild(this._canvas);
            map.on('moveend resize', this._redraw, this);
            map.on('zoomanim', this._animateZoom, this);
            this._redraw();
        },

        onRemove: function (map) {
            map.off('moveend resize', this._redraw, this);
            map.off('zoomanim', this._animateZoom, this);
            L.DomUtil.remove(this._canvas);
        },

        _redraw: function () {
            const map = this._map;
            if (!map)
                return;
            const size = map.getSize();
            const pad = size.multiplyBy(this.options.padding).round();
            const min = map.containerPointToLayerPoint(pad.multiplyBy(-1)).round();
            const max = map.containerPointToLayerPoint(size.add(pad)).round();
            const width = max.x - min.x, height = max.y - min.y;
            if (width <= 0 || height <= 0)
                return;  // a page without room (hidden): drawn at the next resize
            const ratio = window.devicePixelRatio || 1;
            const canvas = this._canvas;
            canvas.width = Math.round(width * ratio);
            canvas.height = Math.round(height * ratio);
            canvas.style.width = width + 'px';
            canvas.style.height = height + 'px';
            L.DomUtil.setPosition(canvas, min);
            this._bounds = L.latLngBounds(map.layerPointToLatLng(min), map.layerPointToLatLng(max));
            const ctx = canvas.getContext('2d');
            ctx.setTransform(ratio, 0, 0, ratio, -min.x * ratio, -min.y * ratio);
            this._draw(ctx, min, max, map.options.crs.scale(map.getZoom()), map.getPixelOrigin());
        },

        _animateZoom: function (e) {
            const scale = this._map.getZoomScale(e.zoom);
            const offset = this._map._latLngBoundsToNewLayerBounds(this._bounds, e.zoom, e.center).min;
            L.DomUtil.setTransform(this._canvas, offset, scale);
        },
    });

    // Map positions at zoom 0 (as fractions of the world's width) of lat[from..n), into u and v: the
    // spherical Mercator projection of Leaflet's map, worked out here without an object per point.
    function projectAtZoom0(map, lat, lon, from, n, u, v) {
        const maxLat = L.Projection.SphericalMercator.MAX_LATITUDE, d = Math.PI / 180;
        for (let i = from; i < n; i++) {
            const sin = Math.sin(Math.max(Math.min(maxLat, lat[i]), -maxLat) * d);
            u[i] = 0.5 + lon[i] / 360;
            v[i] = 0.5 - Math.log((1 + sin) / (1 - sin)) / (4 * Math.PI);
        }
    }

    // A small picture as the pixels it covers, for painting it many times into one image: paint(ctx)
    // draws it around (0, 0) in page pixels; side is its width in page pixels.
    function makeStamp(side, ratio, paint) {
        const size = Math.ceil(side * ratio);
        const canvas = document.createElement('canvas');
        canvas.width = canvas.height = size;
        const ctx = canvas.getContext('2d');
        ctx.translate(size / 2, size / 2);
        ctx.scale(ratio, ratio);
        paint(ctx);
        // The pixels covered, with their colour (straight RGBA, and as one 32-bit value).
        const data = ctx.getImageData(0, 0, size, size).data, words = new Uint32Array(data.buffer);
        const stamp = {
            size: size, half: Math.floor(size / 2), ratio: ratio, dx: [], dy: [], a: [], r: [], g: [], b: [], rgba: [],
        };
        for (let i = 0; i < size * size; i++) {
            if (data[i * 4 + 3] === 0)
                continue;
            stamp.dx.push(i % size);
            stamp.dy.push(Math.floor(i / size));
            stamp.r.push(data[i * 4]);
            stamp.g.push(data[i * 4 + 1]);
            stamp.b.push(data[i * 4 + 2]);
            stamp.a.push(data[i * 4 + 3]);
            stamp.rgba.push(words[i]);
        }
        for (const key of ['dx', 'dy', 'a', 'r', 'g', 'b'])
            stamp[key] = Int32Array.from(stamp[key]);
        stamp.rgba = Uint32Array.from(stamp.rgba);
        return stamp;
    }

    // Paints a stamp with its top left corner at (left, top) of an image of cw x ch pixels.
    function paintStamp(image, pixels, cw, ch, stamp, left, top) {
        const inside = left >= 0 && top >= 0 && left + stamp.size <= cw && top + stamp.size <= ch;
        for (let p = 0; p < stamp.dx.length; p++) {
            const px = left + stamp.dx[p], py = top + stamp.dy[p];
            if (!inside && (px < 0 || py < 0 || px >= cw || py >= ch))
                continue;
            const at = py * cw + px, sa = stamp.a[p];
            if (sa === 255) {
                pixels[at] = stamp.rgba[p];
                continue;
            }
            // An edge pixel over what is there (both colours straight, not premultiplied).
            const k = at * 4, da = image[k + 3];
            const under = da * (255 - sa) / 255;
            const a = sa + under;
            image[k] = (stamp.r[p] * sa + image[k] * under) / a;
            image[k + 1] = (stamp.g[p] * sa + image[k + 1] * under) / a;
            image[k + 2] = (stamp.b[p] * sa + image[k + 2] * under) / a;
            image[k + 3] = a;
        }
    }

    // Many markers as light points, drawn in row order; the title of the point under the mouse shows on
    // hover (or tap).
    const PointsLayer = CanvasLayer.extend({
        options: { pane: 'points', radius: 4, tolerance: 3 },

        initialize: function (points) {
            this._points = points;
            this._u = new Float64Array(0);
            this._v = new Float64Array(0);
            this._projected = 0;
            this._x = new Float64Array(0);  // layer pixels at the zoom drawn last
            this._y = new Float64Array(0);
            this._painted = new Uint16Array(0);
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

        _draw: function (ctx, min, max, scale, origin) {
            const pts = this._points, n = pts.lat.length;
            if (this._u.length < n) {  // points are only ever appended
                const size = Math.max(n, 2 * this._u.length);
                const grow = function (a) { const b = new Float64Array(size); b.set(a); return b; };
                this._u = grow(this._u);
                this._v = grow(this._v);
                this._x = new Float64Array(size);
                this._y = new Float64Array(size);
            }
            projectAtZoom0(this._map, pts.lat, pts.lon, this._projected, n, this._u, this._v);
            this._projected = n;

            const x = this._x, y = this._y, u = this._u, v = this._v;
            // The points are painted pixel by pixel into one image: a canvas path of many thousand circles
            // takes the browser far longer to draw.
            const canvas = ctx.canvas, cw = canvas.width, ch = canvas.height;
            if (!this._image || this._image.width !== cw || this._image.height !== ch) {
                this._image = ctx.createImageData(cw, ch);
                this._painted = new Uint16Array(cw * ch);
            } else {
                this._image.data.fill(0);
                this._painted.fill(0);
            }
            const image = this._image.data, pixels = new Uint32Array(image.buffer), painted = this._painted;
            const ratio = cw / (max.x - min.x);
            const coloured = state.colour.active, steps = pts.step;
            const first = this._stamp(-1, ratio);
            const half = first.half, size = first.size;
            for (let i = 0; i < n; i++) {
                // The stamp of the point's colour: 0 plain, 1 grey (no value), 2 + step along the scale.
                const key = !coloured ? 0 : steps[i] >= 0 ? 2 + steps[i] : 1;
                const stamp = key === 0 ? first : this._stamp(key, ratio);
                // Every point's pixel is kept, for finding the point under the mouse.
                x[i] = u[i] * scale - origin.x;
                y[i] = v[i] * scale - origin.y;
                const cx = Math.round((x[i] - min.x) * ratio), cy = Math.round((y[i] - min.y) * ratio);
                const left = cx - half, top = cy - half;
                if (left >= cw || top >= ch || left + size <= 0 || top + size <= 0)
                    continue;
                // A point on the very pixel of one of its colour drawn before looks the same drawn again:
                // it is left out.
                if (cx >= 0 && cx < cw && cy >= 0 && cy < ch) {
                    if (painted[cy * cw + cx] === key + 1)
                        continue;
                    painted[cy * cw + cx] = key + 1;
                }
                paintStamp(image, pixels, cw, ch, stamp, left, top);
            }
            ctx.putImageData(this._image, 0, 0);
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

    // A marker's title: held for icons, asked of the program for a light point.
    function titleOf(i, callback) {
        const p = state.points;
        if (i < p.title.length)
            callback(p.title[i]);
        else
            state.bridge.title(p.generation, i, callback);
    }

    function pointClicked(i) {
        const row = state.points.row[i];
        if (row >= 0)
            state.bridge.clicked(row);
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

    // A typed array of a fetched block: count values from the byte offset at.
    function arrayOf(blocks, part, Type, at) {
        return part.count === 0 ? new Type(0) : new Type(blocks[part.block], at, part.count);
    }

    function joined(Type, a, b) {
        const all = new Type(a.length + b.length);
        all.set(a);
        all.set(b, a.length);
        return all;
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

    function applyTrack(t, blocks) {
        if (!state.track)
            state.track = new TrackLayer({ weight: t.width }).addTo(state.map);
        state.track.options.weight = t.width;
        const lat = arrayOf(blocks, t, Float64Array, t.lat), lon = arrayOf(blocks, t, Float64Array, t.lon);
        state.track.setPath(lat, lon);
        setFlags(lat, lon);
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
            track: state.track ? state.track.length() : 0,
            mode: state.mode,
            note: state.noteText,
            tip: state.map.hasLayer(state.tip) ? state.tip.getElement().textContent : '',
            view: viewInfo(),
            highlighted: state.highlight.index.length,
            highlightMs: state.highlight.ms,
        };
    }

    function afterPaint(callback) {
        if (document.visibilityState === 'visible')
            requestAnimationFrame(function () { setTimeout(callback, 0); });
        else
            setTimeout(callback, 0);
    }

    // Updates are applied in the order sent, each once the blocks it names are fetched. The parts of an
    // update that a later one replaces (the markers after a clear, the track, the colouring) are passed
    // over; a new set of markers empties the map at once and says it is drawing until it is drawn.
    let applied = Promise.resolve();
    const latest = { markers: 0, track: 0, colour: 0 };

    function fetchBlocks(message) {
        const urls = new Set();
        for (const part of [message.markers, message.track, message.colour]) {
            if (part && part.block)
                urls.add(part.block);
        }
        const blocks = {};
        // XMLHttpRequest, as this browser's fetch() knows no schemes of the program's own.
        return Promise.all(Array.from(urls, function (url) {
            return new Promise(function (resolve, reject) {
                const request = new XMLHttpRequest();
                request.open('GET', url);
                request.responseType = 'arraybuffer';
                request.onload = function () {
                    if (request.status !== 200 && request.status !== 0) {
                        reject(new Error(url + ': ' + request.status));
                        return;
                    }
                    blocks[url] = request.response;
                    resolve();
                };
                request.onerror = function () { reject(new Error(url + ' could not be read')); };
                request.send();
            });
        })).then(function () { return blocks; });
    }

    function receive(text) {
        let message;
        try {
            message = JSON.parse(text);
        } catch (e) {
            console.error('map update unreadable: ' + e);
            return;
        }
        if (message.markers && message.markers.clear)
            latest.markers = message.seq;
        if (message.track)
            latest.track = message.seq;
        if (message.colour)
            latest.colour = message.seq;
        if (message.markers && message.markers.clear && state.map)
            clearShown(message.markers.count, !!message.track);
        const blocks = fetchBlocks(message);
        applied = applied.then(function () { return blocks; }).then(function (fetched) {
            apply(message, fetched);
        }, function (e) {
            console.error('map data unreadable: ' + e);
            apply(message, null);
        });
    }

    // Empties the map of the markers (and the track) shown, before the new ones arrive.
    function clearShown(count, track) {
        state.points = emptyPoints();
        state.highlight.index = [];
        rebuildMarkers();
        if (state.highlight.layer)
            state.highlight.layer.redraw();
        if (track && state.track) {
            state.track.setPath(new Float64Array(0), new Float64Array(0));
            setFlags([], []);
        }
        state.drawNote = count > 0 ? 'Drawing ' + count.toLocaleString('en-US') + ' points\u2026' : '';
        showNotes();
    }

    function apply(message, blocks) {
        const seq = message.seq;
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
            if (blocks) {
                const markers = message.markers && seq >= latest.markers;
                // The colouring before the markers, so that they are drawn once, in their colours.
                if (message.colour && seq >= latest.colour)
                    applyColour(message.colour, blocks, !markers);
                if (markers)
                    applyMarkers(message.markers, blocks);
                if (message.track && seq >= latest.track)
                    applyTrack(message.track, blocks);
            }
            if (message.highlight)
                applyHighlight(message.highlight);
            if (message.note !== undefined)
                setReplyNote(message.note);
        } catch (e) {
            console.error('map update failed: ' + e);
        }
        if (seq >= latest.markers && state.drawNote !== '') {
            state.drawNote = '';
            showNotes();
        }
        state.seq = seq;
        afterPaint(function () {
            if (state.seq === seq)
                state.bridge.rendered(JSON.stringify(summary()));
        });
    }

    function report() {
        const detail = summary();
        const p = state.points;
        detail.points = Array.from(p.lat, function (lat, i) {
            return i < p.title.length ? [lat, p.lon[i], p.title[i]] : [lat, p.lon[i]];
        });
        detail.path = state.track ? state.track.path() : [];
        detail.trackWeight = state.track ? state.track.options.weight : 0;
        detail.iconElements = document.querySelectorAll('.leaflet-marker-icon:not(.track-flag)').length;
        detail.rows = Array.from(p.row);
        detail.colours = Array.from(p.lat, function (lat, i) { return colourOf(i) || ''; });
        detail.legend = state.legend.shown();
        detail.ringed = state.highlight.index.slice();
        const flagAt = function (flag) {
            if (!flag)
                return [];
            const at = flag.getLatLng();
            return [at.lat, at.lng];
        };
        detail.start = flagAt(state.flags.start);
        detail.end = flagAt(state.flags.end);
        // Where each flag (pole and cloth) is on the page: left, top, right, bottom.
        const flagBox = function (flag) {
            const cloth = flag && flag.getElement() ? flag.getElement().querySelector('.flag-cloth') : null;
            if (!cloth)
                return [];
            const r = cloth.getBoundingClientRect();
            return [r.left, r.top, r.right, r.bottom];
        };
        detail.startBox = flagBox(state.flags.start);
        detail.endBox = flagBox(state.flags.end);
        detail.arrows = state.track ? state.track._arrows : 0;
        detail.arrowPoints = state.track ? state.track.arrowPoints() : [];
        const scale = document.querySelector('.leaflet-control-scale-line');
        detail.scaleBar = scale ? scale.textContent : '';
        const attribution = document.querySelector('.leaflet-control-attribution');
        detail.attribution = attribution ? attribution.textContent : '';
        detail.iconTitles = state.mode === 'icons' && state.markerLayer ?
            state.markerLayer.getLayers().map(function (m) { return m.hoverTitle; }) : [];
        detail.titleAttributes = Array.from(document.querySelectorAll('[title]'), function (el) {
            return el.getAttribute('title');
        });
        detail.markupElements = document.querySelectorAll(
            'b, i, u, script:not([src]), img:not(.leaflet-marker-icon):not(.leaflet-marker-shadow):not(.leaflet-tile)')
            .length;
        state.bridge.reported(JSON.stringify(detail));
    }

    window.addEventListener('load', function () {
        new QWebChannel(qt.webChannelTransport, function (channel) {
            state.bridge = channel.objects.bridge;
            state.bridge.apply.connect(receive);
            state.bridge.reportRequested.connect(function () { applied = applied.then(report); });
            state.bridge.ready();
        });
    });
})();
