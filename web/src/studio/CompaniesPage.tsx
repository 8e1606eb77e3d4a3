import type { Company, Workspace } from "../bridge/types";
import { Icon } from "../components/Icon";
import { textOf } from "./texts";
import { openWebPage, pathWithId } from "./webLinks";

function companiesOf(data: Workspace | undefined): Company[] | undefined {
  const directory = data?.directory;
  if (!Array.isArray(directory)) return undefined;
  return directory.filter((company) => typeof company === "object" && company !== null);
}

/** The document's company directory, each company a link into the web application. */
export function CompaniesPage({ data }: { data?: Workspace }) {
  const companies = companiesOf(data);
  return (
    <>
      <div className="row">
        <h1 tabIndex={-1} className="grow">Companies</h1>
        <button type="button" className="btn" onClick={() => openWebPage("/app/companies#add")}>
          <Icon name="plus" />
          Add company
        </button>
      </div>
      <div className="list">
        {companies?.map((company, index) => (
          <button
            key={index}
            type="button"
            className="item"
            onClick={() => openWebPage(pathWithId("/app/companies/", company.id))}
          >
            <Icon name="building" />
            <span className="grow">
              <bdi>{textOf(company.name)}</bdi>
            </span>
            <Icon name="arrow" />
          </button>
        ))}
        {companies?.length === 0 ? <p>Add your first company to organize interviews by role.</p> : null}
      </div>
      <button type="button" className="link mt-3 -ml-1.25" onClick={() => openWebPage("/app/companies")}>
        Manage companies ↗
      </button>
    </>
  );
}
