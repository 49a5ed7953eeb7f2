#pragma once

class QAbstractScrollArea;

// Scroll bars whose small pictures outlive no page.
//
// The style keeps the pictures of a scroll bar's arrows in the toolkit's
// picture cache under a key that holds the identity of the bar's palette.
// Under the program's own application palette (the accent on selections)
// every new widget's palette has an identity of its own, so each page's bars
// draw and store pictures of their own; and the cache counts a picture under
// 1 kB as costing nothing, so it never lets them go. A viewer opened and
// closed left four behind (about 2.5 kB), for as long as the program ran.
//
// Bars set up here are drawn with one palette per set of colours, the same
// for every page: a later page's bars find the pictures an earlier page's
// drew. Only the palette's identity changes, never a colour, so they look the
// same.
namespace ScrollBarLook {

void shareArrowPictures(QAbstractScrollArea *area);

} // namespace ScrollBarLook
