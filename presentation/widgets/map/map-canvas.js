// The map page's canvas layers and the projection they draw with: positions projected once, painted
// pixel by pixel from small stamps.
'use strict';

(function (ns) {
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

    Object.assign(ns, { CanvasLayer, projectAtZoom0, makeStamp, paintStamp });
})(window.brimfoldMap);
