import { Copy, Eye, EyeOff } from 'lucide-react';
import { useState } from 'react';
import { copyText } from '../../actions/clipboard';
import { decodeBase64Text } from '../../catalog/format';
import { textEntries } from './objectJson';
import { ObjectSection } from './sections';

const masked = '••••••••';

// A secret's values stay masked until the user reveals one; a masked value is never decoded, so its text is not in
// the page at all. Every fresh mount starts with all of them masked again.
export function SecretDataSection({ data }: { data: unknown }) {
  const [revealed, setRevealed] = useState<Record<string, boolean>>({});
  const entries = textEntries(data);
  if (entries.length === 0) return null;
  return (
    <ObjectSection title="Data">
      <dl className="props kv">
        {entries.map(([key, encoded]) => {
          const shown = revealed[key] === true;
          return (
            <div key={key}>
              <dt className="secret-key">
                {key}
                <button
                  className="icon-btn tiny"
                  title={shown ? 'Hide' : 'Reveal'}
                  aria-label={shown ? 'Hide' : 'Reveal'}
                  onClick={() => setRevealed((current) => ({ ...current, [key]: !shown }))}
                >
                  {shown ? <EyeOff size={12} /> : <Eye size={12} />}
                </button>
                <button
                  className="icon-btn tiny"
                  title="Copy decoded value"
                  aria-label="Copy decoded value"
                  onClick={() => void copyText(decodeBase64Text(encoded))}
                >
                  <Copy size={12} />
                </button>
              </dt>
              <dd className="mono small">{shown ? decodeBase64Text(encoded) : masked}</dd>
            </div>
          );
        })}
      </dl>
    </ObjectSection>
  );
}
