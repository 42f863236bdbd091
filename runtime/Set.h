// A set of enumeration values held in a fixed number of bits, element n at bit n.
#pragma once

#include <initializer_list>

// Keeps a set of enumeration values as bits in one integer of type Bits, so membership tests,
// inclusion and exclusion each take one bitwise operation. Union and intersection combine two
// sets' bits through FromBits, and equality compares the whole bit pattern.
template <typename E, typename Bits>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> elements) {
        for (E e : elements) {
            m_bits = static_cast<Bits>(m_bits | bit(e));
        }
    }
    static constexpr TSet FromBits(Bits bits) {
        TSet s;
        s.m_bits = bits;
        return s;
    }
    constexpr Bits ToBits() const { return m_bits; }
    constexpr bool Contains(E e) const { return (m_bits & bit(e)) != 0; }
    constexpr bool Empty() const { return m_bits == 0; }
    constexpr void Include(E e) { m_bits = static_cast<Bits>(m_bits | bit(e)); }
    constexpr void Exclude(E e) { m_bits = static_cast<Bits>(m_bits & ~bit(e)); }
    friend constexpr bool operator==(TSet a, TSet b) { return a.m_bits == b.m_bits; }
    friend constexpr TSet operator|(TSet a, TSet b) {
        return FromBits(static_cast<Bits>(a.m_bits | b.m_bits));
    }
    friend constexpr TSet operator&(TSet a, TSet b) {
        return FromBits(static_cast<Bits>(a.m_bits & b.m_bits));
    }

private:
    // The element's underlying value is the shift count: an element with value 3 gives 1 << 3,
    // that is 8, and Include and Contains set and test that bit.
    static constexpr Bits bit(E e) { return static_cast<Bits>(Bits{1} << static_cast<int>(e)); }
    Bits m_bits = 0;
};
