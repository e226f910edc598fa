// Which charts of the column show the time axis: those with no other chart below them.

export interface Box {
  left: number;
  right: number;
  top: number;
  bottom: number;
}

// A chart shows its axis unless another chart of non-zero width starts at or below its bottom (4 px of
// slack) and overlaps it horizontally by more than half its width.
export function axisVisible(boxes: readonly Box[]): boolean[] {
  return boxes.map((box, i) => !boxes.some((other, j) => {
    if (j === i || other.right - other.left <= 0) return false;
    const overlap = Math.min(box.right, other.right) - Math.max(box.left, other.left);
    return other.top >= box.bottom - 4 && overlap > (box.right - box.left) / 2;
  }));
}
