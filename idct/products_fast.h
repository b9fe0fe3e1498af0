// The product phase of the fast transforms (idct/2d_fast.cpp): the units of
// products of a table of pairs, their lanes taken out of the rows and put
// back, and the look-ups where they measure quicker.  Included inside the
// kernel set's region of 2d_fast.cpp, after its lane helpers and Rows.
#pragma once

// Product phase: the entries that Table::at(row, column) names (a pair
// number, or -1 for none) are replaced by their table products, formed by
// multiplications (idct/exact_product.h), eight lanes at a time, each lane
// with its own pair's constants.  A row with products in both of its halves
// (lanes 0 to 3, 4 to 7) is one vector of products; rows with products in one
// half only go two halves to a vector.  (Joining two such vectors into one of
// 16 lanes with AVX2 costs more in lane moves than it saves.)
//
// A unit is one vector of products: lane i takes lane src[i] of the rows ra
// and rb laid end to end (0 to 7 from ra, 8 to 15 from rb), or nothing (-1).
struct Unit {
    int ra = -1, rb = -1;
    std::array<int, 8> src{-1, -1, -1, -1, -1, -1, -1, -1};
};
template <int G, class Table> struct Units {
    // 0: no products in row r; 1 or 2: all in lanes 0 to 3, or 4 to 7; 3: both.
    static constexpr int halves(int r) {
        int h = 0;
        for (int c = 0; c < 8; ++c)
            if (Table::at(r, c) >= 0) h |= c < 4 ? 1 : 2;
        return h;
    }
    static constexpr auto list = [] {
        std::array<Unit, 9> units{};
        int n = 0, pending = -1;
        for (int r = 0; r < G; ++r) {
            const int h = halves(r);
            if (h == 0) continue;
            if (h == 3) {
                units[n].ra = r;
                for (int c = 0; c < 8; ++c)
                    units[n].src[c] = c;
                ++n;
            } else if (pending < 0) {
                pending = r;
            } else {
                units[n].ra = pending, units[n].rb = r;
                const int a = halves(pending) == 1 ? 0 : 4, b = h == 1 ? 8 : 12;
                for (int i = 0; i < 4; ++i)
                    units[n].src[i] = a + i, units[n].src[4 + i] = b + i;
                ++n, pending = -1;
            }
        }
        if (pending >= 0) {
            units[n].ra = pending;
            const int a = halves(pending) == 1 ? 0 : 4;
            for (int i = 0; i < 4; ++i)
                units[n].src[i] = a + i;
            ++n;
        }
        units[8].ra = n; // the count
        return units;
    }();
    static constexpr int count = list[8].ra;
};

template <class Table, Unit U> struct UnitLanes {
    static constexpr int pair(int i) {
        const int k = U.src[i % 8];
        return k < 0 ? -1 : Table::at(k < 8 ? U.ra : U.rb, k % 8);
    }
};
// The unit's lanes out of its rows, and back into them.
template <Unit U, int... I> KRV_INLINE V gather(const V* r, std::integer_sequence<int, I...>) {
    return __builtin_shufflevector(r[U.ra], r[U.rb < 0 ? U.ra : U.rb], U.src[I]...);
}
// Row `row` with every lane that the unit took from it replaced by the product.
template <Unit U, int Row> constexpr int backLane(int c) {
    for (int i = 0; i < 8; ++i) {
        const int k = U.src[i];
        if (k >= 0 && (k < 8 ? U.ra : U.rb) == Row && k % 8 == c) return 8 + i;
    }
    return c;
}
template <Unit U, int Row, int... C>
KRV_INLINE V scatterRow(V row, V t, std::integer_sequence<int, C...>) {
    return __builtin_shufflevector(row, t, backLane<U, Row>(C)...);
}
template <Unit U> KRV_INLINE void scatter(V* r, V t) {
    constexpr auto lanes = std::make_integer_sequence<int, 8>{};
    r[U.ra] = scatterRow<U, U.ra>(r[U.ra], t, lanes);
    if constexpr (U.rb >= 0) r[U.rb] = scatterRow<U, U.rb>(r[U.rb], t, lanes);
}

// Table look-ups, each product put straight into its lane.  Without SSSE3
// the 20 products of the 4x4 transform are quicker this way than as four
// vectors of multiplications (about 18 against 21 ns a block).
template <int G, class Table> KRV_INLINE void tableProducts(Rows<G>& m) {
    unroll<8 * G>([&]<int K>() KRV_INLINE_LAMBDA {
        constexpr int t = Table::at(K / 8, K % 8);
        if constexpr (t >= 0) {
            const ProductPair& p = *ProductPairs[t];
            const unsigned u = m.r[K / 8][K % 8];
            m.r[K / 8][K % 8] = static_cast<u16>(p.L[u & 0xFF] + p.H[u >> 8]);
        }
    });
}
