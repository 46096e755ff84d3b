// The player's decoder: opens the file and decodes frames off the page's
// thread, one request at a time, in the order asked.
import { Yafa } from './yafa.js';

let anim = null;
// Frame arrays the page has drawn and handed back, filled again rather than
// new ones made for every frame.
const spare = [];
const SPARE_MAX = 8;

self.onmessage = async ({ data: request }) => {
  if (request.type === 'open') {
    anim?.close();
    anim = null;
    spare.length = 0;
    try {
      anim = await Yafa.open(request.bytes, { name: request.name });
      const { width, height, frameCount, depth, delays, frames } = anim;
      self.postMessage({ type: 'opened', file: request.file, info: { width, height, frameCount, depth, delays, frames } });
    } catch (error) {
      self.postMessage({ type: 'refused', file: request.file, message: error.message });
    }
  } else if (request.type === 'frame') {
    if (anim === null) return;
    try {
      const into = spare.pop();
      const pixels = into?.length === anim.width * anim.height * 4 ? anim.frame(request.index, into) : anim.frame(request.index);
      self.postMessage({ type: 'frame', file: request.file, index: request.index, pixels }, [pixels.buffer]);
    } catch (error) {
      self.postMessage({ type: 'frame', file: request.file, index: request.index, message: error.message });
    }
  } else if (request.type === 'recycle') {
    if (spare.length < SPARE_MAX) spare.push(new Uint8ClampedArray(request.buffer));
  }
};
