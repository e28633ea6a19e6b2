// The map page's canvas layers and the projection they draw with: positions projected once, painted
// pixel by pixel from small stamps.
'use strict';

(function (ns) {
    // A layer drawn on one canvas of its own that covers the view and a margin around it. Positions are
    // projected once, at zoom 0; a redraw after a pan or zoom then only scales and shifts them. A pan
    // that keeps the view within what the canvas holds draws nothing; a longer one keeps what the canvas
    // holds, moved, and draws only the strips that come into view, when the layer can draw a part
    // (options.partial: its _draw draws what lies in the rectangle it is given, and no more).
    const CanvasLayer = L.Layer.extend({
        options: { padding: 0.1, partial: false },

        onAdd: function (map) {
            this._canvas = L.DomUtil.create('canvas', 'leaflet-zoom-animated');
            // Drawn by the processor: the layers are painted pixel by pixel and moved with copies of
            // themselves, which a browser drawing through a software graphics driver (a machine without a
            // graphics card) does many times slower, and stalls on.
            this._canvas.getContext('2d', { willReadFrequently: true });
            this.getPane().appendChild(this._canvas);
            this._drawn = null;
            map.on('moveend resize', this._moved, this);
            map.on('zoomanim', this._animateZoom, this);
            this._redraw();
        },

        onRemove: function (map) {
            map.off('moveend resize', this._moved, this);
            map.off('zoomanim', this._animateZoom, this);
            L.DomUtil.remove(this._canvas);
            this._drawn = null;
        },

        // The canvas's place and size for the present view, in layer pixels.
        _frame: function () {
            const map = this._map, size = map.getSize();
            const pad = size.multiplyBy(this.options.padding).round();
            const min = map.containerPointToLayerPoint(pad.multiplyBy(-1)).round();
            const max = map.containerPointToLayerPoint(size.add(pad)).round();
            return { min: min, max: max, zoom: map.getZoom(), origin: map.getPixelOrigin(),
                     ratio: window.devicePixelRatio || 1 };
        },

        _moved: function () {
            const map = this._map, d = this._drawn;
            if (!map)
                return;
            const f = this._frame();
            if (!d || d.zoom !== f.zoom || d.ratio !== f.ratio || f.max.x - f.min.x !== d.width ||
                f.max.y - f.min.y !== d.height) {
                this._redraw();
                return;
            }
            // Where the drawn canvas lies now (the layer's origin moves when the view is set anew).
            const at = L.point(d.worldX - f.origin.x, d.worldY - f.origin.y);
            L.DomUtil.setPosition(this._canvas, at);
            const view = L.bounds(map.containerPointToLayerPoint([0, 0]), map.containerPointToLayerPoint(map.getSize()));
            if (view.min.x >= at.x && view.min.y >= at.y && view.max.x <= at.x + d.width && view.max.y <= at.y + d.height)
                return;  // all of the view is drawn already
            const dx = (at.x - f.min.x) * f.ratio, dy = (at.y - f.min.y) * f.ratio;
            if (!this.options.partial || Math.abs(at.x - f.min.x) >= d.width || Math.abs(at.y - f.min.y) >= d.height ||
                dx !== Math.round(dx) || dy !== Math.round(dy)) {
                this._redraw();
                return;
            }
            this._shiftAndFill(f, at);
        },

        // Keeps what the canvas holds, moved to the new frame f, and draws the strips that are new.
        _shiftAndFill: function (f, at) {
            const canvas = this._canvas, ctx = canvas.getContext('2d'), ratio = f.ratio;
            ctx.save();
            ctx.setTransform(1, 0, 0, 1, 0, 0);
            ctx.globalCompositeOperation = 'copy';  // what the moved picture does not cover is cleared
            ctx.drawImage(canvas, (at.x - f.min.x) * ratio, (at.y - f.min.y) * ratio);
            ctx.restore();
            this._place(f);
            // The new strips: the columns left or right of the old picture, then the rows above or below it
            // between those columns.
            const oldMin = at, oldMax = at.add([this._drawn.width, this._drawn.height]);
            const strips = [];
            if (f.min.x < oldMin.x)
                strips.push(L.bounds(f.min, L.point(oldMin.x, f.max.y)));
            if (f.max.x > oldMax.x)
                strips.push(L.bounds(L.point(oldMax.x, f.min.y), f.max));
            const left = Math.max(f.min.x, oldMin.x), right = Math.min(f.max.x, oldMax.x);
            if (f.min.y < oldMin.y)
                strips.push(L.bounds(L.point(left, f.min.y), L.point(right, oldMin.y)));
            if (f.max.y > oldMax.y)
                strips.push(L.bounds(L.point(left, oldMax.y), L.point(right, f.max.y)));
            const scale = this._map.options.crs.scale(f.zoom);
            for (const strip of strips) {
                if (strip.max.x <= strip.min.x || strip.max.y <= strip.min.y)
                    continue;
                ctx.save();
                ctx.beginPath();
                ctx.rect(strip.min.x, strip.min.y, strip.max.x - strip.min.x, strip.max.y - strip.min.y);
                ctx.clip();
                this._draw(ctx, strip.min, strip.max, scale, f.origin, f);
                ctx.restore();
            }
        },

        // Puts the canvas at frame f and keeps what it holds; the context draws in layer pixels.
        _place: function (f) {
            const canvas = this._canvas, width = f.max.x - f.min.x, height = f.max.y - f.min.y;
            L.DomUtil.setPosition(canvas, f.min);
            this._bounds = L.latLngBounds(this._map.layerPointToLatLng(f.min), this._map.layerPointToLatLng(f.max));
            this._drawn = { zoom: f.zoom, ratio: f.ratio, width: width, height: height,
                            worldX: f.min.x + f.origin.x, worldY: f.min.y + f.origin.y };
            canvas.getContext('2d').setTransform(f.ratio, 0, 0, f.ratio, -f.min.x * f.ratio, -f.min.y * f.ratio);
        },

        _redraw: function () {
            const map = this._map;
            if (!map)
                return;
            const f = this._frame();
            const width = f.max.x - f.min.x, height = f.max.y - f.min.y;
            if (width <= 0 || height <= 0) {
                this._drawn = null;
                return;  // a page without room (hidden): drawn at the next resize
            }
            const canvas = this._canvas, w = Math.round(width * f.ratio), h = Math.round(height * f.ratio);
            if (canvas.width !== w || canvas.height !== h) {
                canvas.width = w;
                canvas.height = h;
                canvas.style.width = width + 'px';
                canvas.style.height = height + 'px';
            } else {
                const ctx = canvas.getContext('2d');
                ctx.setTransform(1, 0, 0, 1, 0, 0);
                ctx.clearRect(0, 0, w, h);
            }
            L.DomUtil.setTransform(canvas, f.min, 1);  // no scale left from a zoom animation
            this._place(f);
            this._draw(canvas.getContext('2d'), f.min, f.max, map.options.crs.scale(f.zoom), f.origin, f);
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

    // An image painted from the top down: stamps are painted in the reverse of their drawing order,
    // each under what is there, so that a pixel once opaque is never painted again and a stamp wholly
    // behind opaque pixels is passed over at the cost of a few counts. The picture is the one painting
    // them in order over each other would give.
    const blockShift = 3, blockSide = 1 << blockShift;  // opaque pixels are counted in blocks of 8 x 8

    function UnderPainter(width, height) {
        this.width = width;
        this.height = height;
        this.image = new ImageData(width, height);
        this.pixels = new Uint32Array(this.image.data.buffer);
        this.cols = (width + blockSide - 1) >> blockShift;
        this.opaque = new Uint8Array(this.cols * ((height + blockSide - 1) >> blockShift));
        this.full = new Uint8Array(this.opaque.length);  // the pixels of each block inside the image
        for (let by = 0; by * blockSide < height; by++)
            for (let bx = 0; bx < this.cols; bx++)
                this.full[by * this.cols + bx] = Math.min(blockSide, width - bx * blockSide) *
                    Math.min(blockSide, height - by * blockSide);
    }

    // Whether every pixel of the box from (left, top), side pixels wide, is opaque already.
    UnderPainter.prototype.hidden = function (left, top, side) {
        const cols = this.cols;
        const bx0 = Math.max(0, left) >> blockShift, by0 = Math.max(0, top) >> blockShift;
        const bx1 = Math.min(this.width - 1, left + side - 1) >> blockShift;
        const by1 = Math.min(this.height - 1, top + side - 1) >> blockShift;
        for (let by = by0; by <= by1; by++)
            for (let bx = bx0; bx <= bx1; bx++)
                if (this.opaque[by * cols + bx] !== this.full[by * cols + bx])
                    return false;
        return true;
    };

    UnderPainter.prototype.paint = function (stamp, left, top) {
        const cw = this.width, ch = this.height, image = this.image.data, pixels = this.pixels;
        const inside = left >= 0 && top >= 0 && left + stamp.size <= cw && top + stamp.size <= ch;
        for (let p = 0; p < stamp.dx.length; p++) {
            const px = left + stamp.dx[p], py = top + stamp.dy[p];
            if (!inside && (px < 0 || py < 0 || px >= cw || py >= ch))
                continue;
            const at = py * cw + px, k = at * 4, da = image[k + 3];
            if (da === 255)
                continue;
            const sa = stamp.a[p];
            if (da === 0) {
                pixels[at] = stamp.rgba[p];
            } else {
                // The pixel's colour over the stamp's (both straight, not premultiplied).
                const behind = sa * (255 - da) / 255;
                const a = da + behind;
                image[k] = (image[k] * da + stamp.r[p] * behind) / a;
                image[k + 1] = (image[k + 1] * da + stamp.g[p] * behind) / a;
                image[k + 2] = (image[k + 2] * da + stamp.b[p] * behind) / a;
                image[k + 3] = a;
            }
            if (image[k + 3] === 255)
                this.opaque[(py >> blockShift) * this.cols + (px >> blockShift)]++;
        }
    };

    Object.assign(ns, { CanvasLayer, projectAtZoom0, makeStamp, paintStamp, UnderPainter });
})(window.brimfoldMap);
